// The exact state of a few places of the host (files, links and directory
// trees, with their bytes, owners and modes), taken before a change and put
// back after a failed one: what the change added is removed, what it
// altered or removed comes back whole.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Kestrix {

class FileSnapshot {
public:
    // Each place is recorded whole (a directory with everything below it);
    // a missing place is recorded as missing.
    explicit FileSnapshot(std::vector<std::filesystem::path> places);

    // Every recorded place as it was. Entries that are already as recorded
    // are left alone; files come back atomically.
    void restore() const;

    // The snapshot as one file of its own (written whole or not at all),
    // and read back from one; a file that is not what write wrote is an
    // error naming it.
    void save(const std::filesystem::path& file) const;
    static FileSnapshot load(const std::filesystem::path& file);
    // The same as text; errors name the file given.
    std::string text() const;
    static FileSnapshot parse(const std::string& text, const std::filesystem::path& file);

private:
    FileSnapshot() = default;

    enum class Kind { Missing, File, Link, Directory };
    struct Entry {
        Kind kind = Kind::Missing;
        std::string content; // file bytes or link target
        mode_t mode = 0;
        uid_t user = 0;
        gid_t group = 0;
    };

    void record(const std::filesystem::path& path);
    void removeAdded(const std::filesystem::path& place) const;
    void put(const std::filesystem::path& path, const Entry& entry) const;

    std::vector<std::filesystem::path> places_;
    std::map<std::filesystem::path, Entry> entries_;
};

} // namespace Kestrix
