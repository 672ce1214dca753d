#include "Watchdog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "core/Logger.h"

namespace Kestrix {

bool FastFailureCounter::countFailure(std::int64_t runNanoseconds) noexcept
{
    if (runNanoseconds > kFastRunLimitNanoseconds) {
        fastFailures_ = 0;
        return false;
    }
    return ++fastFailures_ >= kFastFailuresToGiveUp;
}

int superviseWorker(const WorkerRun& run, const NanosecondClock& clock)
{
    FastFailureCounter counter;
    std::int64_t started = clock();
    for (;;) {
        const int result = run();
        if (result == 0 || result == 2) {
            return result;
        }
        const std::int64_t ended = clock();
        if (counter.countFailure(ended - started)) {
            logger().logError("Too many fast fails in row");
            return result;
        }
        started = ended;
    }
}

int runInChildProcess(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child < 0) {
        return work();
    }
    if (child == 0) {
        ::_exit(work());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::int64_t realtimeNanoseconds() noexcept
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace Kestrix
