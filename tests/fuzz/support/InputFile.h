// A file in memory that holds the current fuzz input, for readers that take
// a path: one descriptor for the whole run, rewritten for every input.
#pragma once

#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"

class InputFile {
public:
    explicit InputFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) { check(fd_ >= 0); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() { ::close(fd_); }

    // The input's bytes become the whole file; the answer is its path.
    std::string hold(const std::uint8_t* data, std::size_t size)
    {
        check(::ftruncate(fd_, 0) == 0);
        check(::pwrite(fd_, data, size, 0) == static_cast<ssize_t>(size));
        return "/proc/self/fd/" + std::to_string(fd_);
    }

private:
    int fd_;
};
