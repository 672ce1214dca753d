#include "logininfo/LoginInfoStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/Constants.h"
#include "core/Format.h"
#include "utils/FileDescriptor.h"
#include "utils/Files.h"
#include "utils/LocalUser.h"

namespace fs = std::filesystem;

namespace Kestrix {

namespace {

constexpr const char* kFileName = "login_info";
// Owner rwx, group and others read: what the event monitor expects to find.
constexpr mode_t kRecordMode = 0744;
// The shared parents must stay searchable by every user's event monitor,
// whatever file-creation mask the writing program runs with.
constexpr mode_t kSharedDirMode = 0755;

fs::path userDir(uid_t uid)
{
    return fs::path(kRuntimeDir) / std::to_string(uid);
}

LastLoginInfoError ownerError(const fs::path& path)
{
    return LastLoginInfoError("Unable to change owner of: " + path.string());
}

// Each missing directory down to the path, mode 0755.
void createSharedDirs(const fs::path& path)
{
    if (path.empty() || fs::exists(path)) {
        return;
    }
    createSharedDirs(path.parent_path());
    if (fs::create_directory(path)) {
        fs::permissions(path, static_cast<fs::perms>(kSharedDirMode), fs::perm_options::replace);
    }
}

std::runtime_error writeError(const char* pattern, const fs::path& path, int error)
{
    return std::runtime_error(format(pattern, path.string(), std::strerror(error)));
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
            throw writeError("Can't write \"%1%\" file: %2%", path, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

fs::path loginInfoPath(uid_t uid)
{
    return userDir(uid) / kFileName;
}

bool loginInfoExists(uid_t uid)
{
    return fs::exists(fs::symlink_status(loginInfoPath(uid)));
}

void changeOwner(const fs::path& path, uid_t uid)
{
    const passwd& entry = Utils::getPasswdEntry(uid);
    if (::lchown(path.c_str(), uid, entry.pw_gid) != 0) {
        throw ownerError(path);
    }
}

void ensureLoginInfoDir(uid_t uid)
{
    const fs::path dir = userDir(uid);
    if (fs::exists(fs::symlink_status(dir))) {
        return;
    }
    createSharedDirs(dir.parent_path());
    if (!fs::create_directory(dir)) {
        return; // another writer made it in the meantime
    }
    changeOwner(dir, uid);
    fs::permissions(dir, static_cast<fs::perms>(kRecordMode), fs::perm_options::replace);
}

void removeLoginInfo(uid_t uid)
{
    ensureLoginInfoDir(uid);
    fs::remove(loginInfoPath(uid));
}

void writeLoginInfo(const LastLoginInfo& info, uid_t uid)
{
    const std::string content = serializeLoginInfo(info);
    ensureLoginInfoDir(uid);
    const fs::path path = loginInfoPath(uid);
    // The directory is the user's: whatever the user left at the path is
    // removed (a link itself, not its target), and the new file is created
    // exclusively, so a link planted in between makes the write fail
    // instead of being followed. Owner and mode go to that file through
    // its descriptor.
    const gid_t group = Utils::getPasswdEntry(uid).pw_gid;
    fs::remove(path);
    Utils::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        throw writeError("Can't open \"%1%\" file to write: %2%", path, errno);
    }
    try {
        writeAll(fd.get(), content, path);
    } catch (...) {
        // A cut record would only fail to parse later.
        std::error_code ignored;
        fs::remove(path, ignored);
        throw;
    }
    if (::fchown(fd.get(), uid, group) != 0) {
        throw ownerError(path);
    }
    if (::fchmod(fd.get(), kRecordMode) != 0) {
        throw fs::filesystem_error("Can't set the mode", path, std::error_code(errno, std::generic_category()));
    }
}

LastLoginInfo readLoginInfo(uid_t uid)
{
    return parseLoginInfo(Utils::readFile(loginInfoPath(uid)));
}

} // namespace Kestrix
