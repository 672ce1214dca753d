#include "SessionLock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "DisplayManagerLock.h"
#include "EventMonitor.h"
#include "LockAttempts.h"
#include "RunQuietly.h"
#include "StopRequest.h"
#include "SystemProgram.h"
#include "core/Logger.h"
#include "utils/Command.h"

namespace Kestrix {

namespace {

using namespace std::chrono_literals;

// loginctl answers in milliseconds; one stuck on a logind that never
// replies (its own wait is 25 s) must not hold back the other locks.
constexpr auto kLoginctlLimit = 3s;
// One line per this many failures in a row, besides the first.
constexpr int kFailuresPerLine = 10;

std::mutex requestMutex;
std::condition_variable requestChanged;
bool pending = false;
// Counts the requests, so that a new pull ends a wait at once.
std::uint64_t requests = 0;
bool woken = false;

bool stopping()
{
    return woken || stopRequested();
}

// The other locks the monitor knows; their own failures are logged inside.
// The display manager's is tried whether or not the host uses it when
// loginctl failed; when loginctl worked and still no lock showed, it is
// asked again only where it is the host's lock.
void lockOtherwise(const EventMonitor& monitor, bool loginctlFailed) noexcept
{
    try {
        if (loginctlFailed || monitor.useDisplayManagerLock()) {
            lockThroughDisplayManager();
        }
        const ScreenSaver* screenSaver = monitor.screenSaver();
        if (screenSaver != nullptr && screenSaver->canControl()) {
            screenSaver->lock();
        }
    } catch (...) {
        // Only the logged failure of loginctl is left to report.
    }
}

} // namespace

std::optional<std::string> findLoginctl(const std::filesystem::path& root)
{
    return findSystemProgram("loginctl", root);
}

int lockThroughLoginctl() noexcept
{
    try {
        const std::optional<std::string> loginctl = findLoginctl();
        return loginctl ? runQuietly(*loginctl, {"lock-session"}, kLoginctlLimit) : -1;
    } catch (...) {
        return -1;
    }
}

std::optional<bool> readLockedHint(const std::string& sessionId) noexcept
{
    try {
        const std::optional<std::string> loginctl = findLoginctl();
        if (!loginctl) {
            return std::nullopt;
        }
        Utils::CommandOptions options;
        options.errors = Utils::CommandErrors::Discard;
        options.timeLimit = kLoginctlLimit;
        const Utils::CommandResult result =
            Utils::runCommand(*loginctl, {"show-session", sessionId, "--property=LockedHint", "--value"}, options);
        if (result.exitStatus != 0) {
            return std::nullopt;
        }
        if (result.output == "yes\n") {
            return true;
        }
        if (result.output == "no\n") {
            return false;
        }
    } catch (...) {
        // Unread: neither locked nor open.
    }
    return std::nullopt;
}

void requestSessionLock() noexcept
{
    {
        std::lock_guard lock(requestMutex);
        pending = true;
        ++requests;
    }
    requestChanged.notify_all();
}

void sessionLockConfirmed() noexcept
{
    cancelSessionLock();
}

void cancelSessionLock() noexcept
{
    {
        std::lock_guard lock(requestMutex);
        pending = false;
    }
    requestChanged.notify_all();
}

bool sessionLockPending() noexcept
{
    std::lock_guard lock(requestMutex);
    return pending;
}

void sessionLockThread() noexcept
{
    EventMonitor& monitor = EventMonitor::instance();
    LockAttempts attempts([&monitor](bool loginctlFailed) { lockOtherwise(monitor, loginctlFailed); });
    std::unique_lock lock(requestMutex);
    while (!stopping()) {
        requestChanged.wait(lock, [] { return pending || stopping(); });
        if (stopping()) {
            break;
        }
        const std::uint64_t seen = requests;
        lock.unlock();
        // The lock first, the log after it.
        const int status = attempts.attempt();
        if (status != 0 && (attempts.failures() - 1) % kFailuresPerLine == 0) {
            const int failures = attempts.failures();
            logger().logError("Can't lock the session: loginctl ended with status " + std::to_string(status) +
                              (failures > 1 ? " (" + std::to_string(failures) + " attempts)" : std::string()));
        }
        const std::chrono::milliseconds pause = attempts.pause();
        lock.lock();
        const bool over = requestChanged.wait_for(lock, pause, [&] { return !pending || requests != seen || stopping(); });
        if (over && !pending) {
            attempts.reset();
        } else if (!over) {
            attempts.noLockShown();
            if (status == 0) {
                lock.unlock();
                logger().logError("The session is not seen locked: asking again");
                lock.lock();
            }
        }
    }
}

void wakeSessionLockThread() noexcept
{
    {
        std::lock_guard lock(requestMutex);
        woken = true;
    }
    requestChanged.notify_all();
}

} // namespace Kestrix
