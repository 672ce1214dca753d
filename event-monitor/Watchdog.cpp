/*
 * Runs the worker in a forked child and restarts it after failures. superviseWorker repeats the
 * given run function and uses FastFailureCounter to tell a streak of quick failures from a single
 * crash. runWatchedChild follows one child through heartbeat bytes on a socket pair and lets the
 * OwnWatch cover while the worker is silent or after it failed. sessionFastFailureHooks supplies
 * the lock and the pause for a streak.
 */
#include "Watchdog.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include <filesystem>
#include <string>
#include <thread>

#include "EventMonitor.h"
#include "Heartbeat.h"
#include "OwnWatch.h"
#include "PresenceWatch.h"
#include "WatchdogLock.h"
#include "core/CurrentException.h"
#include "core/Logger.h"
#include "logininfo/LastLoginInfo.h"
#include "utils/FileDescriptor.h"
#include "utils/RetryPause.h"
#include "utils/Session.h"

namespace Kestrix {

namespace fs = std::filesystem;

bool FastFailureCounter::countFailure(std::int64_t runNanoseconds) noexcept
{
    if (runNanoseconds > kFastRunLimitNanoseconds) {
        fastFailures_ = 0;
        return false;
    }
    // Stops at the limit, so a long streak cannot overflow the counter and each further fast
    // failure still returns true.
    if (fastFailures_ < kFastFailuresToGiveUp) {
        ++fastFailures_;
    }
    return fastFailures_ >= kFastFailuresToGiveUp;
}

int superviseWorker(const WorkerRun& run, const NanosecondClock& clock, const FastFailureHooks& hooks)
{
    FastFailureCounter counter;
    Utils::RetryPause slowRestart(kFirstSlowRestart, kLongestSlowRestart);
    bool failingFast = false;
    std::int64_t started = clock();
    for (;;) {
        const int result = run();
        // Any other result, including the -1 of a worker that was killed by a signal or hung,
        // leads to another run.
        if (result == 0 || result == 2) {
            return result;
        }
        const std::int64_t ended = clock();
        if (counter.countFailure(ended - started)) {
            // Once a run of them: the lock first, as the log may wait on its
            // sinks. A session locked again at every restart could not be
            // used at all.
            if (!failingFast) {
                if (hooks.lockWatchedSession) {
                    hooks.lockWatchedSession();
                }
                logger().logError("Too many fast fails in row");
                failingFast = true;
            }
            if (hooks.pause) {
                hooks.pause(slowRestart.next());
            }
            // Read again after the pause: counted as run time, the pause could make the next fast
            // failure look like a long run and end the streak.
            started = clock();
            continue;
        }
        failingFast = false;
        slowRestart.reset();
        started = ended;
    }
}

bool sessionHasLockingToken()
{
    static const std::string sessionId = Utils::getSessionId();
    const std::optional<LastLoginInfo> token = sessionLogonToken(sessionId);
    return token && token->disconnectAction == DisconnectAction::Lock;
}

FastFailureHooks sessionFastFailureHooks(OwnWatch& ownWatch)
{
    FastFailureHooks hooks;
    hooks.lockWatchedSession = [] {
        try {
            if (sessionHasLockingToken()) {
                lockFromWatchdog("The worker keeps failing: the session is locked");
            }
        } catch (...) {
            logger().logError(appendExceptionText("Can't check the watched token", ": "));
        }
    };
    hooks.pause = [&ownWatch](std::chrono::milliseconds duration) {
        ownWatch.cover();
        // In slices, so that a lock keeper that ended is reaped meanwhile.
        constexpr std::chrono::milliseconds kSlice{1000};
        // A pause of 2500 ms is served as 1000, 1000 and 500 ms; left then falls to -500 and the
        // loop ends.
        for (auto left = duration; left > std::chrono::milliseconds::zero(); left -= kSlice) {
            ownWatch.serveFor(std::min(left, kSlice));
            serveWatchdogLock();
        }
    };
    return hooks;
}

int runWatchedChild(const std::function<int()>& work, OwnWatch& ownWatch)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        ends[0] = ends[1] = -1;
    }
    Utils::FileDescriptor beats(ends[0]);
    Utils::FileDescriptor childEnd(ends[1]);
    const pid_t child = ::fork();
    if (child < 0) {
        // Without a child the work runs in this process, outside the loop below, and its result
        // goes straight to the caller.
        return work();
    }
    if (child == 0) {
        // The child first drops what belongs to the parent: the receiving end, the OwnWatch and
        // the watchdog lock's state.
        beats.reset();
        ownWatch.forgetInChild();
        forgetWatchdogLockInChild();
        setHeartbeatDescriptor(childEnd.release());
        ::_exit(work());
    }
    childEnd.reset();
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastBeat = Clock::now();
    bool watching = false;
    int result = -1;
    for (;;) {
        // poll ignores an entry with a negative descriptor, and the 50 ms limit lets the silence
        // and waitpid checks run even when nothing arrives.
        pollfd ready[2] = {{beats.get(), POLLIN, 0}, {ownWatch.descriptor(), POLLIN, 0}};
        ::poll(ready, ownWatch.descriptor() >= 0 ? 2 : 1, 50);
        const Clock::time_point now = Clock::now();
        char received[64];
        // Drains the waiting beats without blocking; one kBeatWatching byte among them sets
        // watching, which then holds until a silence clears it.
        for (ssize_t got = 0; (got = ::recv(beats.get(), received, sizeof received, MSG_DONTWAIT)) > 0;) {
            lastBeat = now;
            watching = watching || std::find(received, received + got, kBeatWatching) != received + got;
        }
        const auto silence = now - lastBeat;
        if (silence > kSilentWorker) {
            ownWatch.cover();
            // A worker that resumes has to send kBeatWatching again before the OwnWatch is
            // released; an ordinary beat does not end the cover.
            watching = false;
        } else if (watching && ownWatch.covering()) {
            ownWatch.release();
        }
        ownWatch.serve();
        serveWatchdogLock();
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (silence > kHungWorker) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            logger().logError("The worker shows no sign of life: it is ended");
            result = -1;
            break;
        }
    }
    if (result != 0 && result != 2) {
        ownWatch.cover();
    }
    return result;
}

std::int64_t realtimeNanoseconds() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Widened before the multiplication, so that it is done in 64 bits: 2 s and 5 ns give
    // 2,000,000,005.
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace Kestrix
