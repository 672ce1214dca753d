/*
 * Derives a lock file path from the user id and the display, checks that directory and file belong
 * to this user, and tries an exclusive flock without waiting. The open descriptor goes into the
 * result only when the lock was won; otherwise it closes on return.
 */
#include "lock-screen/SingleLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "utils/Environment.h"

namespace LockScreen {

namespace {

constexpr const char* kSessionRuntimeRoot = "/run/user";
constexpr const char* kFilePrefix = "kestrix-lock-screen.";

// Ours alone and written by no one else.
bool ownDirectory(const std::filesystem::path& path)
{
    struct stat status {};
    // lstat does not follow a symbolic link, so a link in the directory's place fails the S_ISDIR
    // test.
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid() &&
           (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

std::string displayTag(const std::string& display)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = display;
    const auto colon = name.rfind(':');
    // The dot is sought from the last colon on, so dots in a host name stay: "a.b:0.1" is cut to
    // "a.b:0".
    const auto dot = name.find('.', colon == std::string::npos ? 0 : colon);
    if (colon != std::string::npos && dot != std::string::npos) {
        name.erase(dot);
    }
    std::string tag;
    for (const char character : name) {
        const auto byte = static_cast<unsigned char>(character);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '.' || byte == '-' || byte == '_') {
            tag += character;
        } else {
            // '/' becomes "%2f", which keeps the tag a single path component, and '%' itself
            // becomes "%25", so two different names cannot give the same tag.
            tag += '%';
            tag += kHex[byte >> 4];
            tag += kHex[byte & 0xf];
        }
    }
    return tag;
}

std::filesystem::path singleLockPath(const std::string& display)
{
    return std::filesystem::path(kSessionRuntimeRoot) / std::to_string(::getuid()) /
           (kFilePrefix + displayTag(display));
}

SingleLock SingleLock::take()
{
    return take(singleLockPath(Utils::getEnv("DISPLAY")));
}

SingleLock SingleLock::take(const std::filesystem::path& path)
{
    if (!ownDirectory(path.parent_path())) {
        return {State::Unavailable, {}};
    }
    Utils::FileDescriptor descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat status {};
    // fstat looks at the file that was opened, not at whatever the path names by now.
    if (!descriptor || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_uid != ::getuid()) {
        return {State::Unavailable, {}};
    }
    int locked = 0;
    while ((locked = ::flock(descriptor.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked == 0) {
        return {State::Held, std::move(descriptor)};
    }
    // EWOULDBLOCK means that another open descriptor has the lock; other errors say nothing about
    // a second lock.
    return {errno == EWOULDBLOCK ? State::HeldElsewhere : State::Unavailable, {}};
}

} // namespace LockScreen
