// Replacing a file whole: readers see the old file or the new one, never a
// missing or half-written one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace Utils {

// Writes the content to a temporary file beside the path, gives it the mode
// (whatever the process's file-creation mask) and renames it over the path.
// Missing parent directories are created. On failure the old file stays as
// it was and the temporary file is gone.
void replaceFile(const std::filesystem::path& path, const std::string& content, mode_t mode);

// The same for a file that belongs to another program: the new file keeps
// the old one's owner, group and mode. A missing file is created with the
// mode given and the process's owner.
void replaceFileKeepingOwner(const std::filesystem::path& path, const std::string& content, mode_t modeWhenMissing);

} // namespace Utils
