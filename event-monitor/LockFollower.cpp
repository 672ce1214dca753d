#include "LockFollower.h"

#include <chrono>
#include <thread>

#include "DisplayManagerLock.h"
#include "EventMonitor.h"
#include "Logind.h"
#include "ScreenSaver.h"
#include "SessionLock.h"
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
            return {SessionState::Locked, false, std::nullopt};
        case ScreenSaverState::Inactive:
            return {SessionState::Unlocked, false, std::nullopt};
        case ScreenSaverState::Unknown:
            break;
        }
        return {SessionState::Unknown, false, std::nullopt};
    }
    const Logind* logind = monitor.logind();
    if (logind == nullptr) {
        return {SessionState::Unknown, false, std::nullopt};
    }
    const LockHints hints = logind->lockHints();
    if (!hints.readable) {
        return {SessionState::Unknown, false, std::nullopt};
    }
    if (!hints.any()) {
        return {SessionState::Unlocked, false, false};
    }
    return {SessionState::Locked, !hints.locked, hints.locked};
}

SessionObservation LockFollower::look()
{
    SessionObservation seen = observeSession(monitor_);
    if (!seen.lockedHint) {
        return seen;
    }
    if (!*seen.lockedHint) {
        hintTrust_ = HintTrust::Fresh;
    } else if (hintTrust_ == HintTrust::Stale) {
        seen.state = SessionState::Unknown;
    }
    lastLockedHint_ = seen.lockedHint;
    return seen;
}

bool LockFollower::provesLock(const SessionObservation& seen) const
{
    if (seen.state != SessionState::Locked || seen.idleAlone) {
        return false;
    }
    // Without a LockedHint in it, the look was the screen saver's.
    return !seen.lockedHint || hintTrust_ == HintTrust::Fresh;
}

bool LockFollower::pollTurn()
{
    const Logind* logind = monitor_.logind();
    if (logind != nullptr && !logind->isAlive()) {
        stopEventMonitor();
        return false;
    }
    std::lock_guard lock(mutex_);
    std::vector<bool> arrived;
    {
        std::lock_guard signalsLock(signalsMutex_);
        arrived.swap(signals_);
    }
    for (const bool lockSignal : arrived) {
        try {
            lockSignal ? onLockSignal() : onUnlockSignal();
        } catch (...) {
            logFollowerError();
        }
    }
    const SessionObservation seen = look();
    switch (seen.state) {
    case SessionState::Locked:
        if (!locked_) {
            lockSequence(seen.idleAlone);
            break;
        }
        seenLocked_ = true;
        if (!seen.idleAlone) {
            idleAlone_ = false;
        }
        if (provesLock(seen)) {
            confirmLock();
        }
        break;
    case SessionState::Unlocked:
        // With the display manager's lock only logind's Unlock ends it.
        if (locked_ && seenLocked_ && !monitor_.useDisplayManagerLock()) {
            unlockSequence();
        }
        break;
    case SessionState::Unknown:
        // A screen saver that cannot be asked unlocks nothing.
        break;
    }
    return true;
}

void LockFollower::queueSignal(bool lock)
{
    if (!lock) {
        cancelSessionLock();
    }
    std::lock_guard signalsLock(signalsMutex_);
    signals_.push_back(lock);
}

void LockFollower::firstLook() noexcept
{
    try {
        std::lock_guard lock(mutex_);
        look();
    } catch (...) {
        // The polls look again.
    }
}

void LockFollower::onLockSignal()
{
    if (!locked_) {
        lockSequence(false);
    } else {
        idleAlone_ = false;
    }
}

void LockFollower::onUnlockSignal()
{
    // A hint still set now is the lock's that ended, until it is seen clear.
    if (!lastLockedHint_ || *lastLockedHint_) {
        hintTrust_ = HintTrust::Stale;
    }
    if (locked_) {
        unlockSequence();
    }
}

void LockFollower::confirmLock()
{
    if (confirmed_) {
        return;
    }
    confirmed_ = true;
    monitor_.resetTarget();
    sessionLockConfirmed();
}

void LockFollower::lockSequence(bool idleAlone)
{
    locked_ = true;
    idleAlone_ = idleAlone;
    // Idleness was seen by the poll that started this; a Lock signal is not
    // yet a lock anybody has seen.
    seenLocked_ = idleAlone;
    confirmed_ = false;
    // The target stays until the lock is seen: a pull meanwhile still acts,
    // and a lock that never shows is asked for again. The display manager's
    // answer is no lock seen: only the session's own state shows one.
    if (monitor_.useDisplayManagerLock()) {
        lockThroughDisplayManager();
    }
    const ScreenSaver* screenSaver = monitor_.screenSaver();
    if (screenSaver != nullptr && screenSaver->canControl()) {
        screenSaver->lockAndWait();
    }
    if (idleAlone) {
        return;
    }
    if (waitForLock()) {
        seenLocked_ = true;
        confirmLock();
    } else {
        logger().logError("Can't wait for session lock");
    }
}

void LockFollower::unlockSequence()
{
    locked_ = false;
    const bool afterRealLock = confirmed_;
    idleAlone_ = false;
    seenLocked_ = false;
    confirmed_ = false;
    cancelSessionLock();
    // After a real lock only the token of the unlock is watched; idleness,
    // or a lock nobody saw, ends with the same token as before, when it is
    // still there.
    findTargetSlot(afterRealLock ? EarlierToken::Forget : EarlierToken::LookUpAgain);
    const ScreenSaver* screenSaver = monitor_.screenSaver();
    if (screenSaver != nullptr && screenSaver->canControl()) {
        screenSaver->unlockAndWait();
    }
    if (!waitForUnlock()) {
        logger().logError("Can't wait for session unlock");
    }
}

bool LockFollower::waitForLock()
{
    for (int round = 0; round < kWaitRounds; ++round) {
        std::this_thread::sleep_for(kPollPause);
        if (provesLock(look())) {
            return true;
        }
    }
    return false;
}

bool LockFollower::waitForUnlock()
{
    for (int round = 0; round < kWaitRounds; ++round) {
        std::this_thread::sleep_for(kPollPause);
        if (look().state == SessionState::Unlocked) {
            return true;
        }
    }
    return false;
}

LockSignalBinding::LockSignalBinding(Logind& logind, std::shared_ptr<LockFollower> follower)
{
    onLock_ = QObject::connect(&logind, &Logind::lockRequested, &logind, [follower] {
        try {
            follower->queueSignal(true);
        } catch (...) {
            logFollowerError();
        }
    });
    onUnlock_ = QObject::connect(&logind, &Logind::unlockRequested, &logind, [follower] {
        try {
            follower->queueSignal(false);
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
