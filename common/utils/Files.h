// Whole-file reading and writing, wildcard expansion, program lookup and
// backups of the system files the suite edits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Utils {

// The whole content; throws "Can't open \"<path>\" file to read: <reason>"
// (a directory included) and "Can't read \"<path>\" file: <reason>".
std::string readFile(const std::filesystem::path& path);

// What is left to read of a descriptor, never a partial text: on a failed
// read `error` holds its errno and the content is dropped; EFBIG once more
// than `limit` bytes came.
struct DescriptorText {
    std::string content;
    int error = 0;
};
DescriptorText readToEnd(int descriptor, std::size_t limit = SIZE_MAX);

// Replaces whatever is at the path by a new file, atomically (a link there
// is replaced, not followed); read-only files get mode 0444, others 0666
// less the file-creation mask. Creates missing parent directories.
void writeFile(const std::filesystem::path& path, const std::string& content, bool readOnly = false);
void prependToFile(const std::filesystem::path& path, const std::string& text, bool readOnly = false);
void appendToFile(const std::filesystem::path& path, const std::string& text, bool readOnly = false);

std::vector<std::filesystem::path> glob(const std::string& pattern);

// First executable regular file of that name in PATH, then the system's
// program directories.
std::optional<std::string> findExecutable(const std::string& name);

void backupFile(const std::filesystem::path& path, const std::string& suffix);
void restoreBackup(const std::filesystem::path& path, const std::string& suffix);
void removeBackup(const std::filesystem::path& path, const std::string& suffix);
// Writes the content beside the path and makes the path a link to it.
void writeLinkedFile(const std::filesystem::path& path, const std::string& content, const std::string& suffix);

} // namespace Utils
