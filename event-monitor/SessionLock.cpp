#include "SessionLock.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>

#include "DisplayManagerLock.h"
#include "EventMonitor.h"
#include "RunQuietly.h"
#include "StopRequest.h"
#include "core/Logger.h"
#include "utils/RetryPause.h"

namespace Kestrix {

namespace {

using namespace std::chrono_literals;

// After a failed attempt: short at first, so that a logind that is
// restarting costs a fraction of a second.
constexpr auto kFirstRetry = 100ms;
constexpr auto kLongestRetry = 1s;
// After an accepted one: the time a locker takes to show, then slower.
constexpr auto kFirstRecheck = 2s;
constexpr auto kLongestRecheck = 10s;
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
    for (const char* directory : {"usr/bin", "bin"}) {
        const std::filesystem::path candidate = root / directory / "loginctl";
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate.string();
        }
    }
    return std::nullopt;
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
    Utils::RetryPause retry(kFirstRetry, kLongestRetry);
    Utils::RetryPause recheck(kFirstRecheck, kLongestRecheck);
    int failures = 0;
    // The last attempt was taken but no lock showed: every lock is asked.
    bool unseen = false;
    std::unique_lock lock(requestMutex);
    while (!stopping()) {
        requestChanged.wait(lock, [] { return pending || stopping(); });
        if (stopping()) {
            break;
        }
        const std::uint64_t seen = requests;
        lock.unlock();
        // The lock first, the log after it.
        const int status = lockThroughLoginctl();
        if (status == 0 && unseen) {
            lockOtherwise(monitor, false);
        }
        if (status != 0) {
            lockOtherwise(monitor, true);
            if (failures++ % kFailuresPerLine == 0) {
                logger().logError("Can't lock the session: loginctl ended with status " + std::to_string(status) +
                                  (failures > 1 ? " (" + std::to_string(failures) + " attempts)" : std::string()));
            }
        }
        const std::chrono::milliseconds pause = status == 0 ? recheck.next() : retry.next();
        lock.lock();
        const bool over = requestChanged.wait_for(lock, pause, [&] { return !pending || requests != seen || stopping(); });
        unseen = false;
        if (over && !pending) {
            failures = 0;
            retry.reset();
            recheck.reset();
        } else if (!over && status == 0) {
            unseen = true;
            lock.unlock();
            logger().logError("The session is not seen locked: asking again");
            lock.lock();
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
