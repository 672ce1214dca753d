// Copies of system files as they were before the first configure, kept
// under /etc/kestrix/originals with their owner and mode (or a mark that the
// file did not exist), so that unconfigure can put the host's own bytes back
// where the configurator's own undo would not give them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Kestrix {

// Keeps the file as it is now, unless a copy is kept already (the first
// configure's state is the host's own).
void saveOriginal(const std::filesystem::path& file);

// The kept text; nothing when no copy is kept or the file did not exist.
std::optional<std::string> originalText(const std::filesystem::path& file);
bool hasOriginal(const std::filesystem::path& file);

// The file as kept (removed when it did not exist), and the copy dropped.
// False when no copy was kept.
bool restoreOriginal(const std::filesystem::path& file);

// A directory marked as missing removed again when it is empty; the mark
// goes.
void removeIfCreated(const std::filesystem::path& directory);

// The text configure wrote into the file, kept beside its copy: unconfigure
// puts the kept file back whole only while nobody has changed it since.
void saveWrittenText(const std::filesystem::path& file, const std::string& text);
std::optional<std::string> writtenText(const std::filesystem::path& file);

// Drops the copy without touching the file.
void forgetOriginal(const std::filesystem::path& file);

} // namespace Kestrix
