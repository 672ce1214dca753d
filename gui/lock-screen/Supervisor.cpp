/*
 * Repeats runs until one returns 0 or the reserve display is granted, and spaces out those that
 * fail quickly. supervise reaches the outside only through its hooks; ChildRun offers a fork, a
 * polling wait and a stop by signal to put behind them. One run takes start, perhaps stop, then
 * wait, which also clears the state for the next.
 */
#include "lock-screen/Supervisor.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace LockScreen {

std::chrono::milliseconds RestartPacing::pauseAfter(std::chrono::steady_clock::duration runTime) noexcept
{
    if (runTime >= kQuickRun) {
        quickFailures_ = 0;
        pause_.reset();
        return std::chrono::milliseconds(0);
    }
    if (++quickFailures_ == 1) {
        return std::chrono::milliseconds(0);
    }
    return pause_.next();
}

int supervise(const SupervisorHooks& hooks)
{
    RestartPacing pacing;
    bool failedBefore = false;
    for (;;) {
        const auto started = hooks.now();
        hooks.startRun();
        if (failedBefore && hooks.reserveOk()) {
            // The run just started must be ended and reaped here, or it would outlive the
            // supervising loop.
            hooks.stopRun();
            (void)hooks.waitRun();
            return 0;
        }
        if (hooks.waitRun() == 0) {
            return 0;
        }
        failedBefore = true;
        const std::chrono::milliseconds pause = pacing.pauseAfter(hooks.now() - started);
        if (pause.count() > 0) {
            hooks.sleep(pause);
        }
    }
}

ChildRun::ChildRun(std::function<void(std::chrono::milliseconds)> meanwhile) : meanwhile_(std::move(meanwhile)) {}

void ChildRun::pause(std::chrono::milliseconds time) const
{
    if (meanwhile_) {
        meanwhile_(time);
    } else {
        ::usleep(static_cast<useconds_t>(time.count()) * 1000);
    }
}

void ChildRun::start(const std::function<int()>& run)
{
    child_ = ::fork();
    // _exit skips the exit handlers and stdio buffers copied from the parent.
    if (child_ == 0) {
        ::_exit(run());
    }
}

int ChildRun::wait()
{
    // After a failed fork child_ is -1, which waitpid would take as any child.
    if (child_ < 0) {
        stopping_ = false;
        return -1;
    }
    // A run that has not reached its event loop yet ignores SIGTERM.
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    bool killed = false;
    int status = 0;
    pid_t waited = 0;
    for (;;) {
        waited = ::waitpid(child_, &status, WNOHANG);
        if (waited != 0 && !(waited < 0 && errno == EINTR)) {
            break;
        }
        // The deadline counts from the entry into wait and matters only after stop; other runs may
        // last as long as they like.
        if (stopping_ && !killed && std::chrono::steady_clock::now() >= deadline) {
            ::kill(child_, SIGKILL);
            killed = true;
        }
        pause(std::chrono::milliseconds(20));
    }
    stopping_ = false;
    // The system may reuse a reaped id, and a later stop would signal a stranger.
    child_ = -1;
    if (waited < 0 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

void ChildRun::stop() noexcept
{
    if (child_ > 0) {
        stopping_ = true;
        ::kill(child_, SIGTERM);
    }
}

} // namespace LockScreen
