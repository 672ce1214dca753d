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
#include <vector>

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
// A record is a token identifier and an action.
constexpr std::size_t kLargestRecord = 64 * 1024;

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

bool rootOnlyWritable(const struct stat& st) noexcept
{
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

Utils::FileDescriptor openDirAt(int parent, const char* name)
{
    return Utils::FileDescriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The directories from / down to /run/user/kestrix/<uid>, each opened
// relative to the one above and never through a link. The last two are the
// suite's own; those above are the system's.
struct Level {
    std::string name;
    bool suitesOwn;
};

std::vector<Level> levels(uid_t uid)
{
    std::vector<Level> found;
    for (const fs::path& part : fs::path(kRuntimeDir).relative_path()) {
        if (!part.empty()) {
            found.push_back({part.string(), false});
        }
    }
    found.back().suitesOwn = true;
    found.push_back({std::to_string(uid), true});
    return found;
}

// Root's own directory, mode 0755, at the descriptor: one that someone
// else owns (as earlier versions, or another user before the first logon,
// left it) is taken over through the descriptor, closed to its owner first.
void takeOver(int fd, const struct stat& st, const fs::path& dir)
{
    if (st.st_uid != 0 || st.st_gid != 0) {
        if (::fchmod(fd, 0700) != 0) {
            throw systemError("Can't set the mode of \"%1%\": %2%", dir);
        }
        if (::fchown(fd, 0, 0) != 0) {
            throw systemError("Unable to change owner of \"%1%\": %2%", dir);
        }
    }
    if ((st.st_mode & 07777) != kDirMode || st.st_uid != 0 || st.st_gid != 0) {
        if (::fchmod(fd, kDirMode) != 0) {
            throw systemError("Can't set the mode of \"%1%\": %2%", dir);
        }
    }
}

// Root: the directory of the name, made when missing. Of the suite's own
// levels, whatever else stands there goes and a directory of someone
// else's is taken over; a level of the system's must already be root's
// alone.
Utils::FileDescriptor rootsDirectory(int parent, const Level& level, const fs::path& path)
{
    const char* name = level.name.c_str();
    Utils::FileDescriptor dir = openDirAt(parent, name);
    if (!dir && (errno == ELOOP || errno == ENOTDIR) && level.suitesOwn) {
        removeEntry(parent, name, path);
        errno = ENOENT;
    }
    bool made = false;
    if (!dir && errno == ENOENT) {
        if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
            throw systemError("Can't create \"%1%\": %2%", path);
        }
        made = true;
        dir = openDirAt(parent, name);
    }
    if (!dir) {
        throw systemError("Can't open \"%1%\": %2%", path);
    }
    struct stat st{};
    if (::fstat(dir.get(), &st) != 0) {
        throw systemError("Can't read \"%1%\": %2%", path);
    }
    if (level.suitesOwn || made) {
        takeOver(dir.get(), st, path);
    } else if (!rootOnlyWritable(st)) {
        throw std::runtime_error("Refusing \"" + path.string() + "\": a directory that others than root may change");
    }
    return dir;
}

// The user's directory, reached from "/" one level at a time: `step` opens
// each level below its parent, or answers empty when nothing is there.
template <typename Step>
Utils::FileDescriptor walkToUsersDir(uid_t uid, Step step)
{
    Utils::FileDescriptor dir(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        throw systemError("Can't open \"%1%\": %2%", "/");
    }
    fs::path path = "/";
    for (const Level& level : levels(uid)) {
        path /= level.name;
        dir = step(dir.get(), level, path);
        if (!dir) {
            return {};
        }
    }
    return dir;
}

// Anyone: the level when it is root's and only root may change it; empty
// when it is missing. What someone else could have made is refused.
Utils::FileDescriptor trustedDirectory(int parent, const Level& level, const fs::path& path)
{
    Utils::FileDescriptor dir = openDirAt(parent, level.name.c_str());
    if (!dir && errno == ENOENT) {
        return {};
    }
    if (!dir) {
        throw systemError("Can't open \"%1%\": %2%", path);
    }
    struct stat st{};
    if (::fstat(dir.get(), &st) != 0) {
        throw systemError("Can't read \"%1%\": %2%", path);
    }
    if (!rootOnlyWritable(st)) {
        throw std::runtime_error("Refusing \"" + path.string() + "\": a directory that others than root may change");
    }
    return dir;
}

// Root: the user's directory, every level made or taken over as above.
Utils::FileDescriptor openUsersDirAsRoot(uid_t uid)
{
    return walkToUsersDir(uid, rootsDirectory);
}

// Anyone: the user's directory when it and every one above it are root's
// alone; empty when one of them is missing.
Utils::FileDescriptor openUsersDirTrusted(uid_t uid)
{
    return walkToUsersDir(uid, trustedDirectory);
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
    const gid_t gid = entry.pw_gid;
    const fs::path dir = userDir(uid);
    const fs::path path = dir / kFileName;
    const fs::path newPath = dir / kNewFileName;
    const Utils::FileDescriptor dirFd = openUsersDirAsRoot(uid);
    removeEntry(dirFd.get(), kNewFileName, newPath);
    Utils::FileDescriptor fd(
        ::openat(dirFd.get(), kNewFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        throw systemError("Can't open \"%1%\" file to write: %2%", newPath);
    }
    try {
        writeAll(fd.get(), content, newPath);
        if (::fchown(fd.get(), uid, gid) != 0) {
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

// Anyone else: the user's own record file as root made it, opened through
// trusted directories, never through a link; empty when there is none.
Utils::FileDescriptor openUsersFile(uid_t uid, int flags)
{
    const Utils::FileDescriptor dirFd = openUsersDirTrusted(uid);
    if (!dirFd) {
        return {};
    }
    const fs::path path = loginInfoPath(uid);
    Utils::FileDescriptor fd(::openat(dirFd.get(), kFileName, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd && errno == ENOENT) {
        return {};
    }
    if (!fd) {
        throw systemError("Can't open \"%1%\" file: %2%", path);
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        throw std::runtime_error("Can't open \"" + path.string() + "\" file: not a regular file");
    }
    // Root's file for the user: the user's, with no second name elsewhere.
    if ((st.st_uid != uid && st.st_uid != 0) || st.st_nlink != 1) {
        throw std::runtime_error("Can't open \"" + path.string() + "\" file: not the user's record");
    }
    return fd;
}

// Anyone else: the content into the file that root made, truncated first,
// which keeps it the user's own. False when there is no such file: only
// root can make it.
bool rewriteInPlace(const std::string& content, uid_t uid)
{
    const Utils::FileDescriptor fd = openUsersFile(uid, O_WRONLY);
    if (!fd) {
        return false;
    }
    const fs::path path = loginInfoPath(uid);
    if (::ftruncate(fd.get(), 0) != 0) {
        throw systemError("Can't write \"%1%\" file: %2%", path);
    }
    writeAll(fd.get(), content, path);
    return true;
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
    if (runsAsRoot()) {
        openUsersDirAsRoot(uid);
    }
}

void removeLoginInfo(uid_t uid)
{
    if (runsAsRoot()) {
        replaceAsRoot("", uid);
        return;
    }
    rewriteInPlace("", uid);
}

bool writeLoginInfo(const LastLoginInfo& info, uid_t uid)
{
    const std::string content = serializeLoginInfo(info);
    if (runsAsRoot()) {
        replaceAsRoot(content, uid);
        return true;
    }
    return rewriteInPlace(content, uid);
}

LastLoginInfo readLoginInfo(uid_t uid)
{
    const fs::path path = loginInfoPath(uid);
    const Utils::FileDescriptor fd = openUsersFile(uid, O_RDONLY);
    if (!fd) {
        throw std::runtime_error("Can't open \"" + path.string() + "\" file to read: " + std::strerror(ENOENT));
    }
    Utils::DescriptorText text = Utils::readToEnd(fd.get(), kLargestRecord);
    if (text.error == EFBIG) {
        throw std::runtime_error("Can't read \"" + path.string() + "\" file: too large");
    }
    if (text.error != 0) {
        throw systemError("Can't read \"%1%\" file: %2%", path, text.error);
    }
    return parseLoginInfo(text.content);
}

} // namespace Kestrix
