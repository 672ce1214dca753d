/*
 * Reads a short identifier from a file, accepting it only when root owns both the file and its
 * directory and neither group nor others may write to them. The directory is opened and checked
 * first, and the file is then opened relative to that descriptor, so a path renamed in between
 * can't swap the directory. A refusal or read error gives nullopt, whereas a blank file gives an
 * empty string.
 */
#include "CurrentTokenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace Kestrix::Wrapper {

namespace {

// An identifier is a few dozen bytes; a larger file is no identifier.
constexpr std::size_t kMaxFileSize = 4096;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const noexcept { return fd_; }

private:
    int fd_;
};

bool rootOnlyWritable(const struct stat& status)
{
    return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The directory that holds the file, opened without following a link at
// its own name; -1 when it is no directory that only root can change.
int openTrustedDirectory(std::string_view path)
{
    // "/a/b/id" gives "/a/b", "/id" gives "/", and a bare "id" gives ".".
    const std::size_t slash = path.find_last_of('/');
    const std::string directory =
        slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !rootOnlyWritable(status))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string trimWhiteSpace(std::string_view text)
{
    constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kWhiteSpace);
    return std::string(text.substr(first, last - first + 1));
}

std::optional<std::string> readCurrentTokenId(const char* path)
{
    const std::string_view fullPath(path);
    const FileDescriptor directory(openTrustedDirectory(fullPath));
    if (directory.get() < 0) {
        return std::nullopt;
    }
    // Without a slash, npos + 1 wraps to 0 and the whole path is the name.
    const std::string name(fullPath.substr(fullPath.find_last_of('/') + 1));
    // O_NONBLOCK: a planted FIFO must not hang the caller before fstat
    // refuses it.
    const FileDescriptor file(
        ::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || !rootOnlyWritable(status) ||
        static_cast<std::size_t>(status.st_size) > kMaxFileSize) {
        return std::nullopt;
    }
    std::string content;
    char buffer[512];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
        // The file may grow after fstat, so the limit is applied again to the bytes actually read;
        // exactly 4096 still pass.
        if (content.size() > kMaxFileSize) {
            return std::nullopt;
        }
    }
    return trimWhiteSpace(content);
}

} // namespace Kestrix::Wrapper
