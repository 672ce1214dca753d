// Reading and writing state files so that other processes never see a half
// written file: each write goes to a temporary file beside the target and is
// renamed over it. Read-modify-write sequences hold a FileLock.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace TestToken {

// The file's content, or nothing when it does not exist; other failures throw.
std::optional<std::string> readFileIfExists(const std::filesystem::path& path);
std::string readFile(const std::filesystem::path& path);
void writeFileAtomically(const std::filesystem::path& path, const std::string& content);
// Removes the file; a missing file is no error.
void removeFile(const std::filesystem::path& path);

// An exclusive flock on a lock file (created when missing) for its lifetime.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace TestToken
