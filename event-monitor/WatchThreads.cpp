/*
 * Starts the worker's threads and takes them down again. prepare() creates the follower that the
 * logind binding and the lock monitor thread share; start() calls it if that was not done before,
 * launches the threads and leaves a timer to retry missing services. stop() also cleans up after a
 * failed start.
 */
#include "WatchThreads.h"

#include "EventMonitor.h"
#include "Heartbeat.h"
#include "LockFollower.h"
#include "SessionLock.h"
#include "StopRequest.h"
#include "TokenWatch.h"
#include "core/CurrentException.h"
#include "core/Logger.h"

namespace Kestrix {

void WatchThreads::prepare()
{
    EventMonitor& monitor = EventMonitor::instance();
    follower_ = std::make_shared<LockFollower>(monitor);
    if (monitor.logind() != nullptr) {
        lockSignals_.emplace(*monitor.logind(), follower_);
    }
    follower_->firstLook();
}

void WatchThreads::start(const Application::Libraries& libraries)
{
    libraries_ = libraries;
    try {
        EventMonitor& monitor = EventMonitor::instance();
        if (!follower_) {
            prepare();
        }
        if (!monitor.connectOptionalServices() || !lockSignals_) {
            reconnect_.emplace();
            QObject::connect(&*reconnect_, &QTimer::timeout, [this, &monitor] {
                const bool complete = monitor.connectOptionalServices();
                if (!lockSignals_ && monitor.logind() != nullptr) {
                    lockSignals_.emplace(*monitor.logind(), follower_);
                }
                if (complete) {
                    reconnect_->stop();
                }
            });
            reconnect_->start(1000);
        }
        // The index must be the library's position in the application's list: findTargetSlot
        // stores that number in the target, and TargetSlot::matches compares the two.
        for (std::uint64_t index = 0; index < libraries_.size(); ++index) {
            threads_.emplace_back(tokenMonitorThread, index, libraries_[index]);
        }
        threads_.emplace_back(lockMonitorThread, follower_);
        threads_.emplace_back(sessionLockThread);
    } catch (...) {
        stop();
        throw;
    }
}

void WatchThreads::stop() noexcept
{
    reconnect_.reset();
    // With no thread to end, the stop flag is left alone, since it is process-wide and cannot be
    // cleared again.
    if (threads_.empty()) {
        lockSignals_.reset();
        follower_.reset();
        libraries_.clear();
        return;
    }
    // The flag comes before the wake-ups and the finalisation: a paused thread that wakes without
    // it waits on, and a token monitor whose library is finalised without it would call
    // failEventMonitor.
    stopEventMonitor();
    wakePausedThreads();
    wakeSessionLockThread();
    // A module that never lets its waiters go would hold the worker here.
    const BusySection finalising;
    for (const auto& library : libraries_) {
        try {
            library->finalize();
        } catch (...) {
            logger().logError(appendExceptionText("Can't finalize PKCS#11 library", ": "));
        }
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
    lockSignals_.reset();
    follower_.reset();
    libraries_.clear();
}

} // namespace Kestrix
