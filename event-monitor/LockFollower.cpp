#include "LockFollower.h"

#include <chrono>
#include <thread>

#include "DisplayManagerLock.h"
#include "EventMonitor.h"
#include "Logind.h"
#include "ScreenSaver.h"
#include "StopRequest.h"
#include "TokenWatch.h"
#include "core/CurrentException.h"
#include "core/Logger.h"

namespace Kestrix {

namespace {

constexpr auto kPollPause = std::chrono::milliseconds(100);
constexpr int kWaitRounds = 20;

void logFollowerError() noexcept
{
    logger().logError(appendExceptionText("Error happened in lock monitor", ": "));
}

} // namespace

SessionObservation observeSession(const EventMonitor& monitor)
{
    if (const ScreenSaver* screenSaver = monitor.screenSaver()) {
        switch (screenSaver->state()) {
        case ScreenSaverState::Active:
            return {SessionState::Locked, false};
        case ScreenSaverState::Inactive:
            return {SessionState::Unlocked, false};
        case ScreenSaverState::Unknown:
            break;
        }
        return {SessionState::Unknown, false};
    }
    const LockHints hints = monitor.logind().lockHints();
    if (!hints.any()) {
        return {SessionState::Unlocked, false};
    }
    return {SessionState::Locked, !hints.locked};
}

bool LockFollower::pollTurn()
{
    if (!monitor_.logind().isAlive()) {
        stopEventMonitor();
        return false;
    }
    std::lock_guard lock(mutex_);
    const SessionObservation seen = observeSession(monitor_);
    switch (seen.state) {
    case SessionState::Locked:
        if (!locked_) {
            lockSequence(seen.idleAlone);
        } else if (!seen.idleAlone) {
            idleAlone_ = false;
        }
        break;
    case SessionState::Unlocked:
        // With the display manager's lock only logind's Unlock ends it.
        if (locked_ && !monitor_.useDisplayManagerLock()) {
            unlockSequence();
        }
        break;
    case SessionState::Unknown:
        // A screen saver that cannot be asked unlocks nothing.
        break;
    }
    return true;
}

void LockFollower::onLockSignal()
{
    std::lock_guard lock(mutex_);
    if (!locked_) {
        lockSequence(false);
    } else {
        idleAlone_ = false;
    }
}

void LockFollower::onUnlockSignal()
{
    std::lock_guard lock(mutex_);
    if (locked_) {
        unlockSequence();
    }
}

void LockFollower::lockSequence(bool idleAlone)
{
    locked_ = true;
    idleAlone_ = idleAlone;
    monitor_.resetTarget();
    if (monitor_.useDisplayManagerLock()) {
        lockThroughDisplayManager();
    }
    const ScreenSaver* screenSaver = monitor_.screenSaver();
    if (screenSaver != nullptr && screenSaver->canControl()) {
        screenSaver->lockAndWait();
    }
    waitFor(SessionState::Locked, "Can't wait for session lock");
}

void LockFollower::unlockSequence()
{
    locked_ = false;
    const bool afterIdleAlone = idleAlone_;
    idleAlone_ = false;
    // After a real lock only the token of the unlock is watched; idleness
    // alone ends with the same token as before, when it is still there.
    findTargetSlot(afterIdleAlone ? EarlierToken::LookUpAgain : EarlierToken::Forget);
    const ScreenSaver* screenSaver = monitor_.screenSaver();
    if (screenSaver != nullptr && screenSaver->canControl()) {
        screenSaver->unlockAndWait();
    }
    waitFor(SessionState::Unlocked, "Can't wait for session unlock");
}

void LockFollower::waitFor(SessionState wanted, const char* failure) const
{
    for (int round = 0; round < kWaitRounds; ++round) {
        std::this_thread::sleep_for(kPollPause);
        if (observeSession(monitor_).state == wanted) {
            return;
        }
    }
    logger().logError(failure);
}

LockSignalBinding::LockSignalBinding(Logind& logind, std::shared_ptr<LockFollower> follower)
{
    onLock_ = QObject::connect(&logind, &Logind::lockRequested, &logind, [follower] {
        try {
            follower->onLockSignal();
        } catch (...) {
            logFollowerError();
        }
    });
    onUnlock_ = QObject::connect(&logind, &Logind::unlockRequested, &logind, [follower] {
        try {
            follower->onUnlockSignal();
        } catch (...) {
            logFollowerError();
        }
    });
}

LockSignalBinding::~LockSignalBinding()
{
    QObject::disconnect(onLock_);
    QObject::disconnect(onUnlock_);
}

void lockMonitorThread(std::shared_ptr<LockFollower> follower) noexcept
{
    while (!stopRequested()) {
        if (pauseUnlessStopped(kPollPause)) {
            break;
        }
        try {
            if (!follower->pollTurn()) {
                break;
            }
        } catch (...) {
            logFollowerError();
        }
    }
}

} // namespace Kestrix
