// The lock screen's supervisor: runs one lock screen after another until a
// run ends with an unlock (0) or the display manager grants a reserve
// display. It never gives up, since giving up would leave the session
// unlocked; but runs that keep failing at once (the display gone, say) are
// paced, so that they make no tight fork loop.
#pragma once

#include <sys/types.h>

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
    // Starts one run and returns at once.
    std::function<void()> startRun;
    // The result of the run started last: its exit code, or -1 when it
    // failed otherwise.
    std::function<int()> waitRun;
    // Ends the run started last, which then fails.
    std::function<void()> stopRun;
    std::function<bool()> reserveOk;
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Returns 0: after a successful run, or when the reserve display was
// granted. The display manager is asked for the reserve display only while
// the next run already covers the screen: the question may take its time,
// and the desktop must not show meanwhile.
int supervise(const SupervisorHooks& hooks);

// One run in a forked child. A fork that fails is a failed run: the
// supervisor's hold keeps the screen covered meanwhile, and the pacing
// tries again.
class ChildRun {
public:
    // While the run goes, the time between two looks at it is spent in
    // meanwhile (serving the supervisor's hold), or asleep.
    explicit ChildRun(std::function<void(std::chrono::milliseconds)> meanwhile = {});
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    void start(const std::function<int()>& run);
    // The child's exit code; -1 when a signal ended it or it could not be
    // waited for.
    int wait();
    // SIGTERM to a child still running; the wait that follows ends it with
    // SIGKILL when it has not gone within the grace.
    void stop() noexcept;

    static constexpr std::chrono::milliseconds kStopGrace{2000};

private:
    void pause(std::chrono::milliseconds time) const;

    std::function<void(std::chrono::milliseconds)> meanwhile_;
    pid_t child_ = -1;
    bool stopping_ = false;
};

} // namespace LockScreen
