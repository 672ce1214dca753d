// Replacing a file whole: readers see the old file or the new one, never a
// missing or half-written one. The new content goes to a temporary file
// beside the path, is synced and renamed over the path; a link at the path
// is replaced, never followed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace Utils {

// What failed: making the temporary file (the path's directory refused it)
// or writing and renaming it. Either way the old file stays as it was.
class FileReplaceError : public std::runtime_error {
public:
    FileReplaceError(const std::string& message, bool opening) : std::runtime_error(message), opening_(opening) {}
    bool opening() const noexcept { return opening_; }

private:
    bool opening_;
};

// Writes the content to a temporary file beside the path, gives it the mode
// (whatever the process's file-creation mask) and renames it over the path.
// Missing parent directories are created. On failure the old file stays as
// it was and the temporary file is gone.
void replaceFile(const std::filesystem::path& path, const std::string& content, mode_t mode);

// The same for a file that belongs to another program: the new file keeps
// the old one's owner, group and mode. A missing file (or a link at the
// path, which is not followed) is created with the mode given and the
// process's owner; without a mode, with 0666 less the file-creation mask.
void replaceFileKeepingOwner(const std::filesystem::path& path, const std::string& content,
                             std::optional<mode_t> modeWhenMissing);

namespace details {

// Creates the temporary file, writes and syncs it, renames it over the path
// and syncs the directory. The mode, when given, is set whatever the mask;
// without one the file has 0666 less the mask. Parents are not created.
void replaceAtomically(const std::filesystem::path& path, const std::string& content, std::optional<mode_t> mode,
                       std::optional<std::pair<uid_t, gid_t>> owner = std::nullopt);

} // namespace details

} // namespace Utils
