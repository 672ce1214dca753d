// The lock screen's supervisor: runs one lock screen after another until a
// run ends with an unlock (0) or the display manager grants a reserve
// display. It never gives up, since giving up would leave the session
// unlocked; but runs that keep failing at once (the display gone, say) are
// paced, so that they make no tight fork loop.
#pragma once

#include <chrono>
#include <functional>

#include "utils/RetryPause.h"

namespace LockScreen {

// The pause before the next run. A run that lasted a second or more, and
// the first quick failure after it, restart at once; each further quick
// failure in a row waits longer, from 125 ms up to a second.
class RestartPacing {
public:
    static constexpr std::chrono::milliseconds kQuickRun{1000};

    std::chrono::milliseconds pauseAfter(std::chrono::steady_clock::duration runTime) noexcept;

private:
    int quickFailures_ = 0;
    Utils::RetryPause pause_{std::chrono::milliseconds(125), std::chrono::milliseconds(1000)};
};

struct SupervisorHooks {
    // One run's result: its exit code, or -1 when it failed otherwise.
    std::function<int()> run;
    std::function<bool()> reserveOk;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Returns 0: after a successful run, or when the reserve display was granted.
int supervise(const SupervisorHooks& hooks);

// The run in a forked child that ends with its result; in this process when
// no child can be made. -1 when the child was ended by a signal or could
// not be waited for.
int runInChild(const std::function<int()>& run);

} // namespace LockScreen
