/*
 * Keeps a map from path to recorded state and makes the disk match it again. The constructor fills
 * the map by walking each place with record; restore first deletes through removeAdded what has no
 * counterpart in the map, then recreates or corrects the rest through put. In between, text and
 * parse carry places and entries through a counted, length-prefixed format, so a snapshot can
 * outlive the process that took it. Kinds are judged with lstat, so a link is handled as a link
 * and not as its target.
 */
#include "FileSnapshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace fs = std::filesystem;

namespace Kestrix {

namespace {

// A dangling link still exists here, and a path whose parent is absent or no directory counts as
// missing. Other failures, such as a denied search, throw: taken for missing, they would make
// restore delete the path.
struct stat linkStatus(const fs::path& path, bool& exists)
{
    struct stat st {};
    exists = ::lstat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT && errno != ENOTDIR) {
        throw fs::filesystem_error("lstat", path, std::error_code(errno, std::generic_category()));
    }
    return st;
}

constexpr const char* kFormatLine = "kestrix-file-snapshot 1";

// Lengths before bytes: paths and contents may hold any byte.
void writeField(std::ostream& out, const std::string& field)
{
    out << field.size() << ':' << field << '\n';
}

// Reads what writeField wrote, for example "3:abc" and a line feed. The length is held to 1 GiB
// before the string is allocated, and the line feed must follow the bytes directly, which exposes
// a length that does not fit them.
std::string readField(std::istream& in, const fs::path& file)
{
    std::size_t size = 0;
    char colon = 0;
    if (!(in >> size) || !in.get(colon) || colon != ':' || size > (std::size_t{1} << 30)) {
        throw std::runtime_error("The file " + file.string() + " is not a snapshot of the host's files");
    }
    std::string field(size, '\0');
    char end = 0;
    if (!in.read(field.data(), static_cast<std::streamsize>(size)) || !in.get(end) || end != '\n') {
        throw std::runtime_error("The file " + file.string() + " is not a snapshot of the host's files");
    }
    return field;
}

} // namespace

void FileSnapshot::save(const fs::path& file) const
{
    // The text holds the full bytes of files that others may not be allowed to read, hence
    // owner-only access.
    Utils::replaceFile(file, text(), 0600);
}

std::string FileSnapshot::text() const
{
    std::ostringstream out;
    out << kFormatLine << '\n' << places_.size() << '\n';
    for (const auto& place : places_) {
        writeField(out, place.string());
    }
    out << entries_.size() << '\n';
    for (const auto& [path, entry] : entries_) {
        // Numbers go out in decimal: a root-owned file of mode 0644 begins with "1 420 0 0 ".
        out << static_cast<int>(entry.kind) << ' ' << entry.mode << ' ' << entry.user << ' ' << entry.group << ' ';
        writeField(out, path.string());
        writeField(out, entry.content);
    }
    return out.str();
}

FileSnapshot FileSnapshot::load(const fs::path& file)
{
    return parse(Utils::readFile(file), file);
}

FileSnapshot FileSnapshot::parse(const std::string& text, const fs::path& file)
{
    std::istringstream in(text);
    const auto fail = [&file]() -> FileSnapshot {
        throw std::runtime_error("The file " + file.string() + " is not a snapshot of the host's files");
    };
    std::string format;
    std::getline(in, format);
    std::size_t count = 0;
    if (format != kFormatLine || !(in >> count)) {
        return fail();
    }
    FileSnapshot snapshot;
    for (std::size_t i = 0; i < count; ++i) {
        in >> std::ws;
        const fs::path place = readField(in, file);
        if (!place.is_absolute()) {
            return fail();
        }
        snapshot.places_.push_back(place);
    }
    if (!(in >> count)) {
        return fail();
    }
    for (std::size_t i = 0; i < count; ++i) {
        int kind = 0;
        Entry entry;
        // The range check keeps the cast below within the enumeration; a mode may hold permission,
        // set-ID and sticky bits only.
        if (!(in >> kind >> entry.mode >> entry.user >> entry.group) || kind < 0
            || kind > static_cast<int>(Kind::Directory) || entry.mode > 07777) {
            return fail();
        }
        entry.kind = static_cast<Kind>(kind);
        in.get();
        const fs::path path = readField(in, file);
        entry.content = readField(in, file);
        // Only what lies at or below a recorded place is ever put back.
        bool inside = false;
        // Against the place /etc, /etc/a gives "a" and /etc itself ".", both inside; /usr gives
        // "../usr" and is outside.
        for (const auto& place : snapshot.places_) {
            const auto relative = path.lexically_relative(place);
            inside = inside || (!relative.empty() && *relative.begin() != "..");
        }
        // /etc/x/../../usr passes the loop above, since its relative form begins with "x";
        // demanding the normal form rejects it.
        if (!inside || path.lexically_normal() != path) {
            return fail();
        }
        snapshot.entries_[path] = std::move(entry);
    }
    return snapshot;
}

// Pass absolute places: parse refuses a saved snapshot that holds a relative one.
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
    // A missing path gets an entry too, so that restore knows to delete whatever has appeared
    // there.
    entries_[path] = entry;
    if (entry.kind == Kind::Directory) {
        for (const auto& child : fs::directory_iterator(path)) {
            record(child.path());
        }
    }
}

void FileSnapshot::restore() const
{
    // Removal comes first, so that a directory standing where a file was, or the reverse, is gone
    // before put reaches that path.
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
    // Descends only where disk and record both have a directory. A file swapped for a link, or a
    // link for a file, is left to put, which replaces it.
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
            // The parent must exist already. The process's file-creation mask shapes the mode
            // until the chmod after the switch.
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
            // The link is made beside its place and renamed over it, so the path is never absent;
            // a leftover temporary would make create_symlink fail.
            const fs::path temporary = path.string() + ".kestrix-link";
            fs::remove(temporary);
            fs::create_symlink(entry.content, temporary);
            fs::rename(temporary, path);
        }
        // Links return before the chmod below, which would follow them and alter the target's
        // mode.
        if (struct stat now {}; ::lstat(path.c_str(), &now) == 0 && now.st_uid == entry.user
                                && now.st_gid == entry.group) {
            return;
        }
        if (::lchown(path.c_str(), entry.user, entry.group) != 0) {
            throw fs::filesystem_error("lchown", path, std::error_code(errno, std::generic_category()));
        }
        return;
    }
    // Only what differs is changed: a place that is as recorded may be
    // read-only.
    struct stat now {};
    if (::lstat(path.c_str(), &now) == 0 && now.st_uid == entry.user && now.st_gid == entry.group
        && (now.st_mode & 07777) == entry.mode) {
        return;
    }
    // Owner before mode: changing the owner can clear the set-ID bits, which chmod then sets
    // again.
    if (::lchown(path.c_str(), entry.user, entry.group) != 0 || ::chmod(path.c_str(), entry.mode) != 0) {
        throw fs::filesystem_error("chmod", path, std::error_code(errno, std::generic_category()));
    }
}

} // namespace Kestrix
