// The flows' log lines: formatted with positional placeholders and written
// as info lines of the installed logger. A line that cannot be made or
// written is lost; the flow goes on.
#pragma once

#include <string>

#include "core/Format.h"
#include "core/Logger.h"

namespace Pam {

template <typename... Args>
void logInfo(const std::string& pattern, const Args&... args) noexcept
{
    try {
        Kestrix::logger().logInfo(Kestrix::format(pattern, args...));
    } catch (...) {
    }
}

} // namespace Pam
