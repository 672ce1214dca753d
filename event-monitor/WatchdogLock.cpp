#include "WatchdogLock.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "DisplayManagerLock.h"
#include "LockAttempts.h"
#include "SessionLock.h"
#include "StopRequest.h"
#include "core/Logger.h"
#include "utils/Session.h"

namespace Kestrix {

namespace {

using namespace std::chrono_literals;

// How often the hint is read while a pause lasts: a locker shows within a
// fraction of a second, and each read is a loginctl run.
constexpr auto kLookPeriod = 250ms;

// The child that asks again; its one owner is the watchdog process.
class LockKeeper {
public:
    LockKeeper() = default;
    ~LockKeeper() { end(); }
    LockKeeper(const LockKeeper&) = delete;
    LockKeeper& operator=(const LockKeeper&) = delete;

    // Ends the keeper before this one. When no child can be made, the lock
    // already made is all there is.
    void start(const std::function<void()>& body) noexcept
    {
        end();
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child == 0) {
            pid_ = -1;
            // A keeper never outlives its watchdog.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() == parent) {
                body();
            }
            ::_exit(0);
        }
        pid_ = child > 0 ? child : -1;
    }

    void end() noexcept
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    void reap() noexcept
    {
        if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
        }
    }

    void forget() noexcept { pid_ = -1; }

private:
    pid_t pid_ = -1;
};

LockKeeper& keeper()
{
    static LockKeeper instance;
    return instance;
}

LockAttempts watchdogAttempts()
{
    // The display manager's tool is the one lock besides loginctl that
    // needs no worker; its own failures tell nothing more.
    return LockAttempts([](bool loginctlFailed) {
        if (loginctlFailed) {
            lockThroughDmTool();
        }
    });
}

// The first attempt with its log line; true when it failed.
bool lockAndLog(LockAttempts& attempts, const std::string& why) noexcept
{
    const int status = attempts.attempt();
    try {
        logger().logError(status == 0 ? why
                                      : why + " (loginctl ended with status " + std::to_string(status) + ")");
    } catch (...) {
        // The lock is what counts.
    }
    return status != 0;
}

// True once the hint shows the lock within the pause (one read at least).
bool seenLockedWithin(std::chrono::milliseconds pause, const std::string& sessionId,
                      const std::function<bool()>& goOn)
{
    const auto end = std::chrono::steady_clock::now() + pause;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        std::this_thread::sleep_for(std::clamp<std::chrono::milliseconds>(left, 0ms, kLookPeriod));
        if (readLockedHint(sessionId) == true) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end || !goOn()) {
            return false;
        }
    }
}

// Attempts that logind took without any locker showing the lock: the first
// and one more. A refused one is asked again for as long as it is refused;
// but a host whose locker never sets the hint would otherwise be locked
// again, every few seconds, after each unlock.
constexpr int kTakenUnshownLimit = 2;

// Asks again until the lock is seen, goOn says no, or the taken attempts
// showed nothing; the first failure of each run of them is logged (the
// first attempt's was, with its reason).
void askUntilSeen(LockAttempts& attempts, bool failing, const std::function<bool()>& goOn) noexcept
{
    try {
        const std::string sessionId = Utils::getSessionId();
        int taken = failing ? 0 : 1;
        while (goOn()) {
            if (seenLockedWithin(attempts.pause(), sessionId, goOn) || !goOn() || taken >= kTakenUnshownLimit) {
                return;
            }
            attempts.noLockShown();
            const int status = attempts.attempt();
            if (status != 0 && !failing) {
                logger().logError("Can't lock the session: loginctl ended with status " + std::to_string(status));
            }
            failing = status != 0;
            taken += failing ? 0 : 1;
        }
    } catch (...) {
        // Nothing to ask again with: the lock made is all there is.
    }
}

} // namespace

void lockFromWatchdog(const std::string& why) noexcept
{
    // This lock takes over from an earlier one still asking.
    keeper().end();
    LockAttempts attempts = watchdogAttempts();
    const bool failed = lockAndLog(attempts, why);
    const pid_t watchdog = ::getpid();
    keeper().start([attempts, failed, watchdog]() mutable {
        askUntilSeen(attempts, failed, [watchdog] { return ::getppid() == watchdog; });
    });
}

void lockUntilSeen(const std::string& why) noexcept
{
    LockAttempts attempts = watchdogAttempts();
    const bool failed = lockAndLog(attempts, why);
    askUntilSeen(attempts, failed, [] { return !stopRequested(); });
}

void serveWatchdogLock() noexcept
{
    keeper().reap();
}

void forgetWatchdogLockInChild() noexcept
{
    keeper().forget();
}

} // namespace Kestrix
