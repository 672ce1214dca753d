#include "lock-screen/Supervisor.h"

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
    for (;;) {
        const auto started = hooks.now();
        if (hooks.run() == 0) {
            return 0;
        }
        const auto runTime = hooks.now() - started;
        if (hooks.reserveOk()) {
            return 0;
        }
        const std::chrono::milliseconds pause = pacing.pauseAfter(runTime);
        if (pause.count() > 0) {
            hooks.sleep(pause);
        }
    }
}

int runInChild(const std::function<int()>& run)
{
    const pid_t child = ::fork();
    if (child < 0) {
        return run();
    }
    if (child == 0) {
        ::_exit(run());
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace LockScreen
