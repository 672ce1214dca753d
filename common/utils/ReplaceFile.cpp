#include "utils/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/format.hpp>

#include "utils/FileDescriptor.h"
#include "utils/Random.h"

namespace fs = std::filesystem;

namespace Utils {

namespace {

std::string errorText(const char* pattern, const fs::path& path, int error)
{
    return (boost::format(pattern) % path.string() % std::strerror(error)).str();
}

FileReplaceError openError(const fs::path& path, int error)
{
    return FileReplaceError(errorText("Can't open \"%1%\" file to write: %2%", path, error), true);
}

FileReplaceError writeError(const fs::path& path, int error)
{
    return FileReplaceError(errorText("Can't write \"%1%\" file: %2%", path, error), false);
}

// The new content under a hidden unique name in the target's directory, so
// that the rename stays within one file system. Removed unless committed.
// Created with 0666 so that the file-creation mask applies as it would to a
// plain new file; O_EXCL with O_NOFOLLOW never opens anything planted there.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target) : target_(target)
    {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string suffix(6, 'x');
            for (char& letter : suffix) {
                letter = kLetters[threadRandomEngine()() % (sizeof kLetters - 1)];
            }
            path_ = target.parent_path() / ("." + target.filename().string() + "." + suffix);
            fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (fd_ || errno != EEXIST) {
                break;
            }
        }
        if (!fd_) {
            throw openError(target_, errno);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (!committed_) {
            fd_.reset();
            ::unlink(path_.c_str());
        }
    }

    void write(const std::string& content, std::optional<mode_t> mode, std::optional<std::pair<uid_t, gid_t>> owner)
    {
        const char* data = content.data();
        std::size_t left = content.size();
        while (left > 0) {
            const ssize_t written = ::write(fd_.get(), data, left);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw writeError(target_, errno);
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        if (owner && ::fchown(fd_.get(), owner->first, owner->second) != 0) {
            throw writeError(target_, errno);
        }
        // After the owner: chown clears the set-id bits.
        if (mode && ::fchmod(fd_.get(), *mode) != 0) {
            throw writeError(target_, errno);
        }
        // On disk before the name points at it: a crash after the rename
        // must not leave an empty file in the old one's place.
        if (::fsync(fd_.get()) != 0 || fd_.close() != 0) {
            throw writeError(target_, errno);
        }
    }

    void commit()
    {
        if (::rename(path_.c_str(), target_.c_str()) != 0) {
            throw writeError(target_, errno);
        }
        committed_ = true;
        syncDirectory();
    }

private:
    // The rename itself made durable; the file is in place either way, so a
    // failure here is not the writer's error.
    void syncDirectory() const
    {
        const fs::path parent = target_.parent_path().empty() ? fs::path(".") : target_.parent_path();
        FileDescriptor directory(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (directory) {
            ::fsync(directory.get());
        }
    }

    fs::path target_;
    fs::path path_;
    FileDescriptor fd_;
    bool committed_ = false;
};

void createParent(const fs::path& path)
{
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !fs::exists(parent)) {
        fs::create_directories(parent);
    }
}

} // namespace

namespace details {

void replaceAtomically(const fs::path& path, const std::string& content, std::optional<mode_t> mode,
                       std::optional<std::pair<uid_t, gid_t>> owner)
{
    TemporaryFile file(path);
    file.write(content, mode, owner);
    file.commit();
}

} // namespace details

void replaceFile(const fs::path& path, const std::string& content, mode_t mode)
{
    createParent(path);
    details::replaceAtomically(path, content, mode);
}

void replaceFileKeepingOwner(const fs::path& path, const std::string& content, std::optional<mode_t> modeWhenMissing)
{
    createParent(path);
    struct stat old {};
    std::optional<std::pair<uid_t, gid_t>> owner;
    std::optional<mode_t> mode = modeWhenMissing;
    if (::lstat(path.c_str(), &old) == 0) {
        if (S_ISREG(old.st_mode)) {
            owner = std::pair{old.st_uid, old.st_gid};
            mode = old.st_mode & 07777;
        }
    } else if (errno != ENOENT) {
        throw openError(path, errno);
    }
    details::replaceAtomically(path, content, mode, owner);
}

} // namespace Utils
