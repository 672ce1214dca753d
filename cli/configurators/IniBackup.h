// Changing single INI settings so that they can be put back: every old
// value that a change replaces or removes is kept in a backup tree, which is
// written beside the file ("<file>.kestrix_backup").
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "core/Ini.h"
#include "core/IniText.h"

namespace Kestrix {

inline constexpr const char* kIniBackupSuffix = ".kestrix_backup";

std::filesystem::path iniBackupPath(const std::filesystem::path& file);

// The tree's text replacing the file whole; a file of another program keeps
// its owner, group and mode (the mode given is for a missing file).
void replaceIniFile(const std::filesystem::path& file, const Ini::Tree& tree, mode_t modeWhenMissing = 0644);

// The file's text for line edits, checked by the INI reader (a parse error
// names the file); empty when the file is missing.
Ini::Text loadIniText(const std::filesystem::path& file);
// A backup tree; a parse error names the file.
Ini::Tree loadIniTree(const std::filesystem::path& file);
// The edited text replacing the file whole, its owner, group and mode kept.
void replaceIniText(const std::filesystem::path& file, const Ini::Text& text, mode_t modeWhenMissing = 0644);

// configure's write: the file as it was kept first (its bytes, owner, mode,
// or the link it was), then the edited text written and kept too.
void changeIniText(const std::filesystem::path& file, const Ini::Text& text);

// The restored text written back. A file nobody changed since configure
// comes back as it was kept, byte for byte (a link as the link, a missing
// one removed); else only the restored keys' lines differ from it.
void putBack(const std::filesystem::path& file, const Ini::Text& text);

namespace details {

// Sets the new value, or removes the key when there is none; an old value
// goes into the backup tree under the same section and key. A key that was
// absent leaves the backup without it.
void setIniValueWithBackup(Ini::Tree& tree, Ini::Tree& backup, const std::string& section, const std::string& key,
                           const std::optional<std::string>& value);
// The backup's value back in the tree, or the key removed when the backup
// does not hold it (it was absent before).
void restoreIniValue(Ini::Tree& tree, const Ini::Tree& backup, const std::string& section, const std::string& key);
// The same on the file's lines: only the key's own lines change.
void setIniValueWithBackup(Ini::Text& text, Ini::Tree& backup, const std::string& section, const std::string& key,
                           const std::optional<std::string>& value);
void restoreIniValue(Ini::Text& text, const Ini::Tree& backup, const std::string& section, const std::string& key);

} // namespace details

} // namespace Kestrix
