/*
 * Walks an absolute path name by name from "/", opening each name relative to the descriptor of
 * the directory reached so far, so a directory renamed meanwhile cannot redirect the walk. Names
 * still to visit wait in a queue, and a symbolic link puts the names of its target at the front.
 * Any entry that is not a link must pass the owner check before the walk goes on through it. One
 * Refusal carries the requested path into the helpers, and its exception ends the walk at the
 * first thing wrong.
 */
#include "utils/RootOwnedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace Utils {

namespace {

// As the kernel's own limit on the links of one lookup.
constexpr int kLinkLimit = 40;

// Empty pieces are dropped, so "/usr//bin/" gives "usr" and "bin". A find without a hit gives
// npos, which min turns into the size, and the step past it ends the loop.
std::deque<std::string> componentsOf(const std::string& path)
{
    std::deque<std::string> components;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            components.emplace_back(path, start, end - start);
        }
        start = end + 1;
    }
    return components;
}

class Refusal {
public:
    explicit Refusal(const std::string& path) : path_(path) {}

    [[noreturn]] void fail(const std::string& where, const std::string& reason) const
    {
        throw std::runtime_error("'" + path_ + "' is refused: '" + where + "' " + reason);
    }

    [[noreturn]] void failSystem(const std::string& where, const char* action, int error) const
    {
        fail(where, std::string(action) + ": " + std::strerror(error));
    }

    // Owned by root, writable by root alone.
    void checkOwner(const struct stat& status, const std::string& where) const
    {
        if (status.st_uid != 0) {
            fail(where, "is owned by uid " + std::to_string(status.st_uid) + ", not by root");
        }
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            fail(where, "is writable by others than root");
        }
    }

private:
    // A reference, so the path must outlive the Refusal.
    const std::string& path_;
};

struct stat statusOf(const FileDescriptor& fd, const std::string& where, const Refusal& refusal)
{
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        refusal.failSystem(where, "can't be examined", errno);
    }
    return status;
}

FileDescriptor openRoot(const Refusal& refusal)
{
    FileDescriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root) {
        refusal.failSystem("/", "can't be opened", errno);
    }
    refusal.checkOwner(statusOf(root, "/", refusal), "/");
    return root;
}

std::string linkTarget(const FileDescriptor& link, const std::string& where, const Refusal& refusal)
{
    std::string target(PATH_MAX, '\0');
    // The empty name makes readlinkat read the link that the descriptor stands for, the very one
    // already examined, not whatever has its name by now.
    const ssize_t length = ::readlinkat(link.get(), "", target.data(), target.size());
    if (length < 0) {
        refusal.failSystem(where, "can't be read", errno);
    }
    // readlinkat cuts a long target without an error, so a completely filled buffer may hold only
    // part of it.
    if (static_cast<std::size_t>(length) >= target.size()) {
        refusal.fail(where, "is a link too long to follow");
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

} // namespace

FileDescriptor openRootOwnedFile(const std::string& path)
{
    const Refusal refusal(path);
    if (path.empty() || path.front() != '/') {
        refusal.fail(path, "is not an absolute path");
    }
    FileDescriptor directory = openRoot(refusal);
    // What has been walked, for the messages.
    std::string walked;
    std::deque<std::string> left = componentsOf(path);
    int links = 0;
    while (!left.empty()) {
        const std::string name = std::move(left.front());
        left.pop_front();
        if (name == ".") {
            continue;
        }
        const std::string where = walked + "/" + name;
        // O_PATH with O_NOFOLLOW opens a link itself; nothing is read, so
        // a FIFO or a device at the place cannot block or act.
        FileDescriptor entry(::openat(directory.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry) {
            refusal.failSystem(where, "can't be opened", errno);
        }
        const struct stat status = statusOf(entry, where, refusal);
        if (S_ISLNK(status.st_mode)) {
            // Only root could have put it in the checked directory; where
            // it leads is checked from here on like the rest.
            if (++links > kLinkLimit) {
                // The first 40 links are followed and the 41st is refused, which also ends a loop
                // of links.
                refusal.fail(where, "leads through too many links");
            }
            const std::string target = linkTarget(entry, where, refusal);
            std::deque<std::string> targetComponents = componentsOf(target);
            // With "c" left and a target "a/b", the queue becomes "a", "b", "c". A relative target
            // goes on from the directory that holds the link; only an absolute one starts at the
            // root again.
            left.insert(left.begin(), targetComponents.begin(), targetComponents.end());
            if (!target.empty() && target.front() == '/') {
                directory = openRoot(refusal);
                walked.clear();
            }
            continue;
        }
        // Links never get here: Linux gives them mode 0777, which this check would refuse.
        refusal.checkOwner(status, where);
        if (left.empty()) {
            if (!S_ISREG(status.st_mode)) {
                refusal.fail(where, "is not a regular file");
            }
            return entry;
        }
        if (!S_ISDIR(status.st_mode)) {
            refusal.fail(where, "is not a directory");
        }
        directory = std::move(entry);
        // For ".." the text loses its last name: "/usr/lib" becomes "/usr". At the root it is
        // empty and stays so.
        walked = name == ".." ? walked.substr(0, walked.rfind('/')) : where;
    }
    // Reached when the names run out on a directory, as with "/" or "/etc/.".
    refusal.fail(path, "names no file");
}

} // namespace Utils
