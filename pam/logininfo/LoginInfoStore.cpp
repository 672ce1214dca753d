#include "logininfo/LoginInfoStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/Constants.h"
#include "core/Format.h"
#include "utils/FileDescriptor.h"
#include "utils/Files.h"
#include "utils/LocalUser.h"

namespace fs = std::filesystem;

namespace Kestrix {

namespace {

constexpr const char* kFileName = "login_info";
// Written beside the record and renamed over it; only root writes there.
constexpr const char* kNewFileName = ".login_info.new";
constexpr mode_t kRecordMode = 0644;
// The directories must stay searchable by every user's event monitor,
// whatever file-creation mask the writing program runs with.
constexpr mode_t kDirMode = 0755;
// Deeper trees at the record's path are not taken apart.
constexpr int kDeepestTree = 32;

fs::path userDir(uid_t uid)
{
    return fs::path(kRuntimeDir) / std::to_string(uid);
}

bool runsAsRoot() noexcept
{
    return ::geteuid() == 0;
}

std::runtime_error systemError(const char* pattern, const fs::path& path, int error = errno)
{
    return std::runtime_error(format(pattern, path.string(), std::strerror(error)));
}

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// Whatever is at the name in the directory goes, a whole tree included;
// links are removed themselves, never followed.
void removeEntry(int parent, const char* name, const fs::path& path, int depth = 0)
{
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) {
        return;
    }
    if (errno != EISDIR) {
        throw systemError("Can't remove \"%1%\": %2%", path);
    }
    if (depth >= kDeepestTree) {
        throw std::runtime_error("Can't remove \"" + path.string() + "\": too deep a tree");
    }
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw systemError("Can't open \"%1%\": %2%", path);
    }
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        const int error = errno;
        ::close(fd);
        throw systemError("Can't read \"%1%\": %2%", path, error);
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            removeEntry(::dirfd(dir.get()), entry->d_name, path / entry->d_name, depth + 1);
        }
    }
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) {
        throw systemError("Can't remove \"%1%\": %2%", path);
    }
}

// Each missing directory down to the path, mode 0755.
void createSharedDirs(const fs::path& path)
{
    if (path.empty() || fs::exists(path)) {
        return;
    }
    createSharedDirs(path.parent_path());
    if (fs::create_directory(path)) {
        fs::permissions(path, static_cast<fs::perms>(kDirMode), fs::perm_options::replace);
    }
}

// Root's own directory at the path, mode 0755: one that another user owns
// (as earlier versions left it) is taken over through its descriptor, so a
// link swapped in meanwhile is never followed.
void takeOverDir(const fs::path& dir)
{
    Utils::FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        throw systemError("Can't open \"%1%\": %2%", dir);
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) {
        throw systemError("Can't read \"%1%\": %2%", dir);
    }
    if (st.st_uid != 0 || st.st_gid != 0) {
        if (::fchown(fd.get(), 0, 0) != 0) {
            throw systemError("Unable to change owner of \"%1%\": %2%", dir);
        }
    }
    if ((st.st_mode & 07777) != kDirMode && ::fchmod(fd.get(), kDirMode) != 0) {
        throw systemError("Can't set the mode of \"%1%\": %2%", dir);
    }
}

void writeAll(int fd, const std::string& content, const fs::path& path)
{
    const char* data = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            throw systemError("Can't write \"%1%\" file: %2%", path);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Root: a new file of the user's renamed over whatever stands at the path.
void replaceAsRoot(const std::string& content, uid_t uid)
{
    const passwd& entry = Utils::getPasswdEntry(uid);
    ensureLoginInfoDir(uid);
    const fs::path dir = userDir(uid);
    const fs::path path = dir / kFileName;
    const fs::path newPath = dir / kNewFileName;
    Utils::FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dirFd) {
        throw systemError("Can't open \"%1%\": %2%", dir);
    }
    removeEntry(dirFd.get(), kNewFileName, newPath);
    Utils::FileDescriptor fd(
        ::openat(dirFd.get(), kNewFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        throw systemError("Can't open \"%1%\" file to write: %2%", newPath);
    }
    try {
        writeAll(fd.get(), content, newPath);
        if (::fchown(fd.get(), uid, entry.pw_gid) != 0) {
            throw systemError("Unable to change owner of \"%1%\": %2%", newPath);
        }
        if (::fchmod(fd.get(), kRecordMode) != 0) {
            throw systemError("Can't set the mode of \"%1%\": %2%", newPath);
        }
        // rename() replaces a file or a link, not a directory.
        struct stat st{};
        if (::fstatat(dirFd.get(), kFileName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            removeEntry(dirFd.get(), kFileName, path);
        }
        if (::renameat(dirFd.get(), kNewFileName, dirFd.get(), kFileName) != 0) {
            throw systemError("Can't write \"%1%\" file: %2%", path);
        }
    } catch (...) {
        ::unlinkat(dirFd.get(), kNewFileName, 0);
        throw;
    }
}

// Anyone else: the content into the file that is there, never through a
// link; truncating keeps it the user's own file.
void rewriteInPlace(const std::string& content, uid_t uid)
{
    const fs::path path = loginInfoPath(uid);
    Utils::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        throw systemError("Can't open \"%1%\" file to write: %2%", path);
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw std::runtime_error("Can't write \"" + path.string() + "\" file: not a regular file");
    }
    if (::ftruncate(fd.get(), 0) != 0) {
        throw systemError("Can't write \"%1%\" file: %2%", path);
    }
    writeAll(fd.get(), content, path);
}

} // namespace

fs::path loginInfoPath(uid_t uid)
{
    return userDir(uid) / kFileName;
}

bool loginInfoExists(uid_t uid)
{
    const fs::path path = loginInfoPath(uid);
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        throw systemError("Can't read \"%1%\": %2%", path);
    }
    return !S_ISREG(st.st_mode) || st.st_size > 0;
}

void ensureLoginInfoDir(uid_t uid)
{
    if (!runsAsRoot()) {
        return;
    }
    const fs::path dir = userDir(uid);
    createSharedDirs(dir.parent_path());
    struct stat st{};
    if (::lstat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        Utils::FileDescriptor parent(::open(dir.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parent) {
            throw systemError("Can't open \"%1%\": %2%", dir.parent_path());
        }
        removeEntry(parent.get(), dir.filename().c_str(), dir);
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        throw systemError("Can't create \"%1%\": %2%", dir);
    }
    takeOverDir(dir);
}

void removeLoginInfo(uid_t uid)
{
    if (runsAsRoot()) {
        replaceAsRoot("", uid);
        return;
    }
    const fs::path path = loginInfoPath(uid);
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw systemError("Can't read \"%1%\": %2%", path);
    }
    if (S_ISREG(st.st_mode)) {
        rewriteInPlace("", uid);
    } else {
        // Only a directory of one's own lets one remove what is in it.
        fs::remove_all(path);
    }
}

void writeLoginInfo(const LastLoginInfo& info, uid_t uid)
{
    const std::string content = serializeLoginInfo(info);
    if (runsAsRoot()) {
        replaceAsRoot(content, uid);
    } else {
        rewriteInPlace(content, uid);
    }
}

LastLoginInfo readLoginInfo(uid_t uid)
{
    return parseLoginInfo(Utils::readFile(loginInfoPath(uid)));
}

} // namespace Kestrix
