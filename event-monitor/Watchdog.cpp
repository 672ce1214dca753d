#include "Watchdog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <filesystem>
#include <string>
#include <thread>

#include "EventMonitor.h"
#include "RunQuietly.h"
#include "SessionLock.h"
#include "core/CurrentException.h"
#include "core/Logger.h"
#include "logininfo/LastLoginInfo.h"
#include "utils/Environment.h"
#include "utils/Files.h"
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
            started = clock();
            continue;
        }
        failingFast = false;
        slowRestart.reset();
        started = ended;
    }
}

FastFailureHooks sessionFastFailureHooks()
{
    FastFailureHooks hooks;
    hooks.lockWatchedSession = [] {
        try {
            const std::string sessionId = Utils::getSessionId();
            if (sessionId.empty()) {
                return;
            }
            const fs::path keptCopy = fs::path(pidFilePathFor(Utils::getRuntimeDir(), sessionId)).concat(".login_info");
            if (!fs::exists(fs::symlink_status(keptCopy))) {
                return;
            }
            const LastLoginInfo info = parseLoginInfo(Utils::readFile(keptCopy));
            if (info.disconnectAction != DisconnectAction::Lock) {
                return;
            }
            const int status = lockThroughLoginctl();
            if (status != 0) {
                runQuietly("dm-tool", {"lock"});
                logger().logError("Can't lock the session: loginctl ended with status " + std::to_string(status));
            }
        } catch (...) {
            // A copy that cannot be read names no token to answer for.
            logger().logError(appendExceptionText("Can't check the watched token", ": "));
        }
    };
    hooks.pause = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    return hooks;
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
