#include "utils/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <boost/format.hpp>

#include "utils/FileDescriptor.h"

namespace fs = std::filesystem;

namespace Utils {

namespace {

std::runtime_error fileError(const char* pattern, const fs::path& path, int error)
{
    return std::runtime_error((boost::format(pattern) % path.string() % std::strerror(error)).str());
}

// The new content under a hidden unique name in the target's directory, so
// that the rename stays within one file system. Removed unless committed.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path& target) : target_(target)
    {
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        fd_.reset(::mkostemp(pattern.data(), O_CLOEXEC));
        if (!fd_) {
            throw fileError("Can't open \"%1%\" file to write: %2%", target_, errno);
        }
        path_ = pattern;
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }

    struct Owner {
        uid_t user;
        gid_t group;
    };

    void write(const std::string& content, mode_t mode, const std::optional<Owner>& owner = std::nullopt)
    {
        const char* data = content.data();
        std::size_t left = content.size();
        while (left > 0) {
            const ssize_t written = ::write(fd_.get(), data, left);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw writeError(errno);
            }
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        // On disk before the name points at it: a crash after the rename
        // must not leave an empty file in the old one's place.
        if (owner && ::fchown(fd_.get(), owner->user, owner->group) != 0) {
            throw writeError(errno);
        }
        if (::fchmod(fd_.get(), mode) != 0 || ::fsync(fd_.get()) != 0 || fd_.close() != 0) {
            throw writeError(errno);
        }
    }

    void commit()
    {
        if (::rename(path_.c_str(), target_.c_str()) != 0) {
            throw writeError(errno);
        }
        committed_ = true;
    }

private:
    std::runtime_error writeError(int error) const { return fileError("Can't write \"%1%\" file: %2%", target_, error); }

    fs::path target_;
    fs::path path_;
    FileDescriptor fd_;
    bool committed_ = false;
};

} // namespace

namespace {

void createParent(const fs::path& path)
{
    const fs::path parent = path.parent_path();
    if (!parent.empty() && !fs::exists(parent)) {
        fs::create_directories(parent);
    }
}

} // namespace

void replaceFile(const fs::path& path, const std::string& content, mode_t mode)
{
    createParent(path);
    TemporaryFile file(path);
    file.write(content, mode);
    file.commit();
}

void replaceFileKeepingOwner(const fs::path& path, const std::string& content, mode_t modeWhenMissing)
{
    createParent(path);
    struct stat old {};
    std::optional<TemporaryFile::Owner> owner;
    mode_t mode = modeWhenMissing;
    if (::stat(path.c_str(), &old) == 0) {
        owner = TemporaryFile::Owner{old.st_uid, old.st_gid};
        mode = old.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw fileError("Can't open \"%1%\" file to write: %2%", path, errno);
    }
    TemporaryFile file(path);
    file.write(content, mode, owner);
    file.commit();
}

} // namespace Utils
