// The watchdog of the event monitor: runs the worker again after each
// failure. After three fast failures in a row it locks the session when a
// token was being watched (the watch is down) and goes on restarting, with
// a slow back-off: a session left unwatched for good would stay open. While
// no worker watches (in those pauses, and while a worker is silent) it
// keeps a watch of its own; a worker silent for too long is ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "WatchdogLock.h"

namespace Kestrix {

// Counts failed runs; a run that took longer than kFastRunLimit clears the
// count.
class FastFailureCounter {
public:
    static constexpr std::int64_t kFastRunLimitNanoseconds = 2'999'999'999;
    static constexpr int kFastFailuresToGiveUp = 3;

    // True when this failure makes three fast ones in a row, or more.
    bool countFailure(std::int64_t runNanoseconds) noexcept;

private:
    int fastFailures_ = 0;
};

// The worker's result as the watchdog sees it: its exit code, or -1 when it
// ended by a signal or could not be waited for.
using WorkerRun = std::function<int()>;
// Wall-clock time in nanoseconds.
using NanosecondClock = std::function<std::int64_t()>;

// What the watchdog does when the worker keeps failing fast.
struct FastFailureHooks {
    // Locks the session when a token is being watched.
    std::function<void()> lockWatchedSession;
    // Sleeps before the next start.
    std::function<void(std::chrono::milliseconds)> pause;
};

// The pauses before a restart once the worker keeps failing fast.
inline constexpr std::chrono::milliseconds kFirstSlowRestart{5'000};
inline constexpr std::chrono::milliseconds kLongestSlowRestart{60'000};

// Runs the worker until it returns 0 or 2, which is then the result. At the
// third fast failure in a row the session is locked through the hook and
// "Too many fast fails in row" is logged, once for the run of them; each
// restart from then on waits a growing pause. A slow run starts afresh.
int superviseWorker(const WorkerRun& run, const NanosecondClock& clock, const FastFailureHooks& hooks);

class OwnWatch;

// A worker that has sent no heartbeat for this long is watched for by the
// watchdog; for the longer time, it is ended with SIGKILL.
inline constexpr std::chrono::milliseconds kSilentWorker{300};
inline constexpr std::chrono::milliseconds kHungWorker{2000};

// Whether the session's logon token, as its files name it, locks the
// session when it is pulled.
bool sessionHasLockingToken();

// The hooks of the real watchdog: the lock when the session's logon token
// locks it, and pauses in which the own watch is kept.
FastFailureHooks sessionFastFailureHooks(OwnWatch& ownWatch);

// The work in a forked child that exits with its result, given the child's
// end of a heartbeat socket (setHeartbeatDescriptor). A child silent for
// kSilentWorker makes the own watch cover for it until it beats again as
// watching; one silent for kHungWorker is killed (result -1). A failed run
// leaves the own watch covering. When no child can be made, the work runs
// in this process.
int runWatchedChild(const std::function<int()>& work, OwnWatch& ownWatch);

std::int64_t realtimeNanoseconds() noexcept;

} // namespace Kestrix
