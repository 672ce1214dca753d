#include "utils/TrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace Utils {

namespace {

std::runtime_error refusal(const fs::path& path, const std::string& reason)
{
    return std::runtime_error("Can't read \"" + path.string() + "\" file: " + reason);
}

} // namespace

FileDescriptor openTrustedFile(const fs::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        throw refusal(path, errno == ELOOP ? "a symbolic link" : std::strerror(errno));
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) {
        throw refusal(path, std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw refusal(path, "not a regular file");
    }
    if (status.st_uid != 0) {
        throw refusal(path, "not owned by root");
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        throw refusal(path, "writable by group or others");
    }
    if (static_cast<std::size_t>(status.st_size) > kMaxTrustedFileSize) {
        throw refusal(path, "too large");
    }
    return file;
}

std::string readTrustedFile(const fs::path& path)
{
    const FileDescriptor file = openTrustedFile(path);
    std::string content;
    char buffer[8192];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw refusal(path, std::strerror(errno));
        }
        if (count == 0) {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(count));
        // A file that grows while it is read is no file of the suite.
        if (content.size() > kMaxTrustedFileSize) {
            throw refusal(path, "too large");
        }
    }
}

} // namespace Utils
