// The watchdog of the event monitor: runs the worker again after each
// failure. After three fast failures in a row it locks the session when a
// token was being watched (the watch is down) and goes on restarting, with
// a slow back-off: a session left unwatched for good would stay open.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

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

// The hooks of the real watchdog: "loginctl lock-session" when the
// worker's kept copy of the login information exists for this session, and
// a plain sleep.
FastFailureHooks sessionFastFailureHooks();

// The work in a forked child that exits with its result. When no child can
// be made, the work runs in this process.
int runInChildProcess(const std::function<int()>& work);

std::int64_t realtimeNanoseconds() noexcept;

} // namespace Kestrix
