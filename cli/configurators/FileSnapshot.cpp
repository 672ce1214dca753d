#include "FileSnapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace fs = std::filesystem;

namespace Kestrix {

namespace {

struct stat linkStatus(const fs::path& path, bool& exists)
{
    struct stat st {};
    exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT && errno != ENOTDIR) {
        throw fs::filesystem_error("lstat", path, std::error_code(errno, std::generic_category()));
    }
    return st;
}

} // namespace

FileSnapshot::FileSnapshot(std::vector<fs::path> places) : places_(std::move(places))
{
    for (const auto& place : places_) {
        record(place);
    }
}

void FileSnapshot::record(const fs::path& path)
{
    bool exists = false;
    const struct stat st = linkStatus(path, exists);
    Entry entry;
    if (exists) {
        entry.mode = st.st_mode & 07777;
        entry.user = st.st_uid;
        entry.group = st.st_gid;
        if (S_ISREG(st.st_mode)) {
            entry.kind = Kind::File;
            entry.content = Utils::readFile(path);
        } else if (S_ISLNK(st.st_mode)) {
            entry.kind = Kind::Link;
            entry.content = fs::read_symlink(path).string();
        } else if (S_ISDIR(st.st_mode)) {
            entry.kind = Kind::Directory;
        } else {
            // Sockets, devices and pipes are nothing a configurator writes.
            return;
        }
    }
    entries_[path] = entry;
    if (entry.kind == Kind::Directory) {
        for (const auto& child : fs::directory_iterator(path)) {
            record(child.path());
        }
    }
}

void FileSnapshot::restore() const
{
    for (const auto& place : places_) {
        removeAdded(place);
    }
    // Parents sort before their children.
    for (const auto& [path, entry] : entries_) {
        put(path, entry);
    }
}

void FileSnapshot::removeAdded(const fs::path& place) const
{
    bool exists = false;
    const struct stat st = linkStatus(place, exists);
    if (!exists) {
        return;
    }
    const auto recorded = entries_.find(place);
    if (recorded == entries_.end() || recorded->second.kind == Kind::Missing) {
        fs::remove_all(place);
        return;
    }
    if (S_ISDIR(st.st_mode) && recorded->second.kind == Kind::Directory) {
        for (const auto& child : fs::directory_iterator(place)) {
            removeAdded(child.path());
        }
    } else if (S_ISDIR(st.st_mode) != (recorded->second.kind == Kind::Directory)) {
        fs::remove_all(place);
    }
}

void FileSnapshot::put(const fs::path& path, const Entry& entry) const
{
    bool exists = false;
    const struct stat st = linkStatus(path, exists);
    switch (entry.kind) {
    case Kind::Missing:
        if (exists) {
            fs::remove_all(path);
        }
        return;
    case Kind::Directory:
        if (!exists) {
            fs::create_directory(path);
        }
        break;
    case Kind::File:
        if (!exists || !S_ISREG(st.st_mode) || Utils::readFile(path) != entry.content) {
            Utils::details::replaceAtomically(path, entry.content, entry.mode, std::pair{entry.user, entry.group});
            return;
        }
        break;
    case Kind::Link:
        if (!exists || !S_ISLNK(st.st_mode) || fs::read_symlink(path).string() != entry.content) {
            const fs::path temporary = path.string() + ".kestrix-link";
            fs::remove(temporary);
            fs::create_symlink(entry.content, temporary);
            fs::rename(temporary, path);
        }
        if (::lchown(path.c_str(), entry.user, entry.group) != 0) {
            throw fs::filesystem_error("lchown", path, std::error_code(errno, std::generic_category()));
        }
        return;
    }
    if (::lchown(path.c_str(), entry.user, entry.group) != 0 || ::chmod(path.c_str(), entry.mode) != 0) {
        throw fs::filesystem_error("chmod", path, std::error_code(errno, std::generic_category()));
    }
}

} // namespace Kestrix
