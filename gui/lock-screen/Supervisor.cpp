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

void ChildRun::start(const std::function<int()>& run)
{
    child_ = ::fork();
    if (child_ == 0) {
        ::_exit(run());
    }
    if (child_ < 0) {
        inProcessResult_ = run();
    }
}

int ChildRun::wait()
{
    if (child_ < 0) {
        return inProcessResult_;
    }
    int status = 0;
    pid_t waited = -1;
    if (stopping_) {
        // A run that has not reached its event loop yet ignores SIGTERM.
        const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
        while ((waited = ::waitpid(child_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            ::usleep(20000);
        }
        if (waited == 0) {
            ::kill(child_, SIGKILL);
        }
    }
    while (waited <= 0 && (waited = ::waitpid(child_, &status, 0)) < 0 && errno == EINTR) {
    }
    stopping_ = false;
    child_ = -1;
    inProcessResult_ = -1;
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
