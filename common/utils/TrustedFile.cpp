/*
 * Opens a file first and judges it afterwards through the descriptor, so the file that passed the
 * checks is the one that readTrustedFile reads, even if the path is replaced in between. Both
 * functions report through the same refusal text.
 */
#include "utils/TrustedFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "utils/Files.h"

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
    // O_NONBLOCK lets the open of a FIFO return at once; the regular-file check below then refuses
    // it.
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
    // Spares reading a file already too big; readToEnd gets the same limit because the size can
    // still change.
    if (static_cast<std::size_t>(status.st_size) > kMaxTrustedFileSize) {
        throw refusal(path, "too large");
    }
    return file;
}

std::string readTrustedFile(const fs::path& path)
{
    const FileDescriptor file = openTrustedFile(path);
    Utils::DescriptorText text = readToEnd(file.get(), kMaxTrustedFileSize);
    // A file that grows while it is read is no file of the suite.
    if (text.error == EFBIG) {
        throw refusal(path, "too large");
    }
    if (text.error != 0) {
        throw refusal(path, std::strerror(text.error));
    }
    // A member of a local is not moved implicitly; without the move the text would be copied.
    return std::move(text.content);
}

} // namespace Utils
