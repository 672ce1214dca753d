// The lock-state follower: keeps the token watch, the display manager's
// lock and the desktop's screen saver in step with the session's lock
// state as logind (or the screen saver) tells it.
#pragma once

#include <QMetaObject>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Kestrix {

class EventMonitor;
class Logind;

// What one look at the session found.
enum class SessionState { Locked, Unlocked, Unknown };

struct SessionObservation {
    SessionState state = SessionState::Unknown;
    // Locked only because the session is idle: logind's IdleHint without
    // its LockedHint.
    bool idleAlone = false;
    // logind's LockedHint as read, when the state came from logind.
    std::optional<bool> lockedHint;
};

// The screen saver's state when the monitor has one, else logind's hints.
SessionObservation observeSession(const EventMonitor& monitor);

// The follower's state and its two sequences. Every entry point takes the
// follower's mutex for the whole of its work, so a poll turn and the
// handlers of logind's signals run one at a time.
class LockFollower {
public:
    explicit LockFollower(EventMonitor& monitor) : monitor_(monitor) {}

    // One poll turn: the signals that came since the last one, in their
    // order, then a look at the session. False when the session is closing
    // and the program was asked to stop. Errors pass.
    bool pollTurn();
    // logind's Lock and Unlock signals, from the main thread: kept for the
    // next poll turn, so that the event loop never waits on a sequence. An
    // Unlock ends a lock request at once.
    void queueSignal(bool lock);
    // A first look at the session before the token search, so that a lock
    // that comes right after it is a change seen. Never throws.
    void firstLook() noexcept;

private:
    void onLockSignal();
    void onUnlockSignal();
    void lockSequence(bool idleAlone);
    void unlockSequence();
    // A real lock was seen: only now does the watch let go of the token.
    void confirmLock();
    // A look at the session, with logind's LockedHint judged by what was
    // seen of it before (see HintTrust).
    SessionObservation look();
    // The look shows a lock that is there now: the screen saver active, or
    // a LockedHint seen set since it was last seen clear.
    bool provesLock(const SessionObservation& seen) const;
    bool waitForLock();
    bool waitForUnlock();

    EventMonitor& monitor_;
    std::mutex signalsMutex_;
    // True for Lock, false for Unlock.
    std::vector<bool> signals_;
    std::mutex mutex_;
    bool locked_ = false;
    // The locked state came from idleness alone: no Lock signal and no
    // LockedHint all the while.
    bool idleAlone_ = false;
    // The session was seen locked or idle since the lock sequence: only
    // then may a look that finds it open end the locked state. A Lock
    // signal that no locker followed is ended by logind's Unlock alone.
    bool seenLocked_ = false;
    // A real lock (LockedHint, or the screen saver active) was seen.
    bool confirmed_ = false;

    // What a LockedHint that reads true is worth. The lock screen sets it at
    // its lock and clears it at its end, so a hint left over from an earlier
    // lock (its locker gone, or logind's Unlock with the hint still set)
    // reads the same as a new lock: only a hint seen clear and then set
    // again shows a lock of its own.
    enum class HintTrust {
        // Not yet seen clear in this worker: a set hint is followed as a
        // lock, but proves none.
        Unproven,
        // Seen clear since logind's last Unlock: a set hint is a new lock.
        Fresh,
        // Still set at logind's Unlock and not seen clear since: a set hint
        // says nothing.
        Stale,
    };
    HintTrust hintTrust_ = HintTrust::Unproven;
    // The LockedHint of the last look that read it.
    std::optional<bool> lastLockedHint_;
};

// logind's Lock and Unlock signals bound to the follower, from the Logind
// object's thread (the main one).
// Bound before any thread of the worker starts, so that no signal of a
// lock seen by the removal watch arrives unheard; unbound when destroyed.
class LockSignalBinding {
public:
    LockSignalBinding(Logind& logind, std::shared_ptr<LockFollower> follower);
    ~LockSignalBinding();
    LockSignalBinding(const LockSignalBinding&) = delete;
    LockSignalBinding& operator=(const LockSignalBinding&) = delete;

private:
    QMetaObject::Connection onLock_;
    QMetaObject::Connection onUnlock_;
};

// The lock monitor thread: polls every 100 ms until the stop. The follower
// is shared with the handlers, which may still be running when it ends.
void lockMonitorThread(std::shared_ptr<LockFollower> follower) noexcept;

} // namespace Kestrix
