#include "Worker.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <exception>
#include <optional>

#include "EventMonitor.h"
#include "EventMonitorExceptions.h"
#include "EventMonitorLogger.h"
#include "Heartbeat.h"
#include "OwnWatch.h"
#include "StopRequest.h"
#include "TokenWatch.h"
#include "WatchThreads.h"
#include "Watchdog.h"
#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "core/Logger.h"
#include "token/Application.h"
#include "utils/ScopeGuard.h"

namespace Kestrix {

namespace {

void destroyMonitorReportingFailure() noexcept
{
    try {
        EventMonitor::destroyInstance();
    } catch (...) {
        Utils::reportCleanupFailure();
    }
}

// A session whose token would lock it is locked rather than left with
// nothing to watch its token for good; the worker ends, and its watchdog
// with it, only once the lock is seen (or taken and never shown).
void lockUnwatchedSession(const std::string& why) noexcept
{
    if (tokenMayLock(sessionHasLockingToken)) {
        lockUntilSeen(why);
    }
}

// Logs the failure and gives the worker's result for it.
int reportFailure(const std::exception_ptr& failure) noexcept
{
    try {
        std::rethrow_exception(failure);
    } catch (const NotTryAgainException& error) {
        logger().logError(error.what());
        return 2;
    } catch (const Pkcs11NotFoundException& error) {
        logger().logError(error.what());
        lockUnwatchedSession("No token library can watch the logon token: the session is locked");
        return 2;
    } catch (...) {
        logger().logError(currentExceptionMessage("An unknown error has occurred"));
        return 1;
    }
}

} // namespace

int runEventMonitor(int argc, char** argv) noexcept
{
    setupEventMonitorLogger();
    // First made, last gone: a worker that hangs anywhere in between falls
    // silent.
    const Heartbeat heartbeat;
    std::optional<QCoreApplication> application;
    WatchThreads threads;
    std::exception_ptr failure;
    try {
        application.emplace(argc, argv);
        EventMonitor& monitor = EventMonitor::instance();
        const Application::Libraries& libraries = [] () -> const Application::Libraries& {
            const BusySection loading(kLibraryStartLimit);
            return Application::instance().pkcs11Libraries();
        }();
        if (libraries.empty()) {
            throw Pkcs11NotFoundException();
        }
        installStopHandlers();
        threads.prepare();
        findTargetSlot();
        markWatching();
        threads.start(libraries);

        QSocketNotifier stopNotifier(stopWakeDescriptor(), QSocketNotifier::Read);
        // Qt 5 has two activated() overloads, one of them private-tagged: the
        // string form picks the plain one.
        QObject::connect(&stopNotifier, SIGNAL(activated(int)), &*application, SLOT(quit()));
        const int loopResult = QCoreApplication::exec();

        threads.stop();
        Application::destroy();
        const bool failed = loopResult != 0 || failureRequested();
        if (!failed) {
            // An orderly stop: no later worker of this session is to follow on.
            monitor.followedLoginInfo().remove();
        }
        destroyMonitorReportingFailure();
        application.reset();
        return failed ? 1 : 0;
    } catch (...) {
        failure = std::current_exception();
    }
    threads.stop();
    destroyMonitorReportingFailure();
    application.reset();
    return reportFailure(failure);
}

} // namespace Kestrix
