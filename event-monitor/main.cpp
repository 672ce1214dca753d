// kestrix_event-monitor: one per graphical session, started by the
// desktop's autostart. The watchdog here runs the worker in a child and
// starts it again when it fails, more slowly when it keeps failing fast,
// and watches the logon token itself while no worker does.
#include "EventMonitorLogger.h"
#include "OwnWatch.h"
#include "PresenceWatch.h"
#include "Watchdog.h"
#include "Worker.h"

int main(int argc, char** argv)
{
    Kestrix::setupEventMonitorLogger();
    Kestrix::OwnWatch ownWatch(Kestrix::runPresenceWatch, Kestrix::sessionHasLockingToken,
                               Kestrix::lockFromWatchdog);
    return Kestrix::superviseWorker(
        [argc, argv, &ownWatch] {
            return Kestrix::runWatchedChild([argc, argv] { return Kestrix::runEventMonitor(argc, argv); },
                                            ownWatch);
        },
        Kestrix::realtimeNanoseconds, Kestrix::sessionFastFailureHooks(ownWatch));
}
