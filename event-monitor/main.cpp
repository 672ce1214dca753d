// kestrix_event-monitor: one per graphical session, started by the
// desktop's autostart. The watchdog here runs the worker in a child and
// starts it again when it fails, more slowly when it keeps failing fast.
#include "EventMonitorLogger.h"
#include "Watchdog.h"
#include "Worker.h"

int main(int argc, char** argv)
{
    Kestrix::setupEventMonitorLogger();
    return Kestrix::superviseWorker(
        [argc, argv] {
            return Kestrix::runInChildProcess([argc, argv] { return Kestrix::runEventMonitor(argc, argv); });
        },
        Kestrix::realtimeNanoseconds, Kestrix::sessionFastFailureHooks());
}
