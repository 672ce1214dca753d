// Owner of a POSIX file descriptor.
#pragma once

#include <unistd.h>

#include <utility>

namespace Utils {

// Holds at most one descriptor, -1 meaning none, and closes it on destruction. A move leaves the
// source empty, so the number is closed once.
class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other) {
            // The source is emptied before the descriptor held here is closed.
            reset(other.release());
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd_; }
    // Descriptor 0 is valid and counts as held.
    explicit operator bool() const noexcept { return fd_ >= 0; }
    // From here on the caller must close the returned number.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Must not be given the number already held, which would be closed and then kept.
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    // Closes now and reports the result, for writers that must know.
    int close() noexcept { return fd_ < 0 ? 0 : ::close(release()); }

private:
    int fd_ = -1;
};

} // namespace Utils
