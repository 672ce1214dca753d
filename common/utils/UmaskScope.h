// Sets the process's file-creation mask for its lifetime.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace Utils {

class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : previous_(::umask(mask)) {}
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;
    ~UmaskScope() { ::umask(previous_); }

private:
    mode_t previous_;
};

} // namespace Utils
