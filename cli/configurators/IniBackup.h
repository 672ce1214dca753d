// Changing single INI settings so that they can be put back: every old
// value that a change replaces or removes is kept in a backup tree, which is
// written beside the file ("<file>.kestrix_backup").
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "core/Ini.h"

namespace Kestrix {

inline constexpr const char* kIniBackupSuffix = ".kestrix_backup";

std::filesystem::path iniBackupPath(const std::filesystem::path& file);

// The tree's text replacing the file whole; a file of another program keeps
// its owner, group and mode (the mode given is for a missing file).
void replaceIniFile(const std::filesystem::path& file, const Ini::Tree& tree, mode_t modeWhenMissing = 0644);

namespace details {

// Sets the new value, or removes the key when there is none; an old value
// goes into the backup tree under the same section and key. A key that was
// absent leaves the backup without it.
void setIniValueWithBackup(Ini::Tree& tree, Ini::Tree& backup, const std::string& section, const std::string& key,
                           const std::optional<std::string>& value);
// The backup's value back in the tree, or the key removed when the backup
// does not hold it (it was absent before).
void restoreIniValue(Ini::Tree& tree, const Ini::Tree& backup, const std::string& section, const std::string& key);

} // namespace details

} // namespace Kestrix
