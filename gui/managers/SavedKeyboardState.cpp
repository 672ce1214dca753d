#include "managers/SavedKeyboardState.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace Managers {
namespace {

constexpr const char* kSessionRuntimeRoot = "/run/user";
constexpr const char* kFileName = "kestrix-lock-keyboard";
// Far more than any setting needs.
constexpr off_t kMaxSize = 4096;

// Ours alone: a directory or file of someone else is not the session's.
bool ownedPlain(const std::filesystem::path& path, mode_t type, off_t maxSize = 0)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type && status.st_uid == ::getuid() &&
           (maxSize == 0 || status.st_size <= maxSize);
}

std::optional<KeyboardState> readSaved()
{
    const std::filesystem::path path = savedKeyboardStatePath();
    if (!ownedPlain(path, S_IFREG, kMaxSize)) {
        return std::nullopt;
    }
    try {
        return parseKeyboardState(Utils::readFile(path));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What a lock sets: one layout, or the session's own layouts with only the
// grab-breaking options gone; the rules and model the session's.
bool showsALockLayout(const KeyboardState& server, const KeyboardState& saved)
{
    return (server.layout.find(',') == std::string::npos || server.layout == saved.layout) &&
           server.rules == saved.rules && server.model == saved.model &&
           server.options == lockOptions(saved.options);
}

void save(const KeyboardState& state)
{
    const std::filesystem::path path = savedKeyboardStatePath();
    if (!ownedPlain(path.parent_path(), S_IFDIR)) {
        return;
    }
    try {
        Utils::replaceFile(path, keyboardStateText(state), 0600);
    } catch (const std::exception&) {
        // Kept in this run only: a run killed later leaves the lock's layout.
    }
}

} // namespace

std::filesystem::path savedKeyboardStatePath()
{
    return std::filesystem::path(kSessionRuntimeRoot) / std::to_string(::getuid()) / kFileName;
}

std::optional<KeyboardState> takeUserKeyboardState(const std::optional<KeyboardState>& server)
{
    const std::optional<KeyboardState> saved = readSaved();
    if (saved && (!server || showsALockLayout(*server, *saved))) {
        return saved;
    }
    if (server) {
        save(*server);
    }
    return server;
}

void forgetUserKeyboardState() noexcept
{
    std::error_code ignored;
    std::filesystem::remove(savedKeyboardStatePath(), ignored);
}

} // namespace Managers
