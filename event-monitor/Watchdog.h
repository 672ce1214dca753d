// The watchdog of the event monitor: runs the worker again after each
// failure, but gives up after three fast failures in a row.
#pragma once

#include <cstdint>
#include <functional>

namespace Kestrix {

// Counts failed runs; a run that took longer than kFastRunLimit clears the
// count.
class FastFailureCounter {
public:
    static constexpr std::int64_t kFastRunLimitNanoseconds = 2'999'999'999;
    static constexpr int kFastFailuresToGiveUp = 3;

    // True when this failure is the last fast one allowed.
    bool countFailure(std::int64_t runNanoseconds) noexcept;

private:
    int fastFailures_ = 0;
};

// The worker's result as the watchdog sees it: its exit code, or -1 when it
// ended by a signal or could not be waited for.
using WorkerRun = std::function<int()>;
// Wall-clock time in nanoseconds.
using NanosecondClock = std::function<std::int64_t()>;

// Runs the worker until it returns 0 or 2, which is then the result, or
// until it failed fast three times in a row: then "Too many fast fails in
// row" is logged and the last result returned.
int superviseWorker(const WorkerRun& run, const NanosecondClock& clock);

// The work in a forked child that exits with its result. When no child can
// be made, the work runs in this process.
int runInChildProcess(const std::function<int()>& work);

std::int64_t realtimeNanoseconds() noexcept;

} // namespace Kestrix
