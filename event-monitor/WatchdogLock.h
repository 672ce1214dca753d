// The watchdog's own lock of the session, for when no worker can lock it:
// asked at once, then asked again, with a growing pause, until logind's
// LockedHint shows it (or, once logind took it twice and no locker showed
// it, no more: see askUntilSeen). The watchdog has no bus of its own (a bus
// connection's thread would be copied into every child it forks), so the
// hint is read through loginctl and logind's Unlock is not heard: a lock
// seen ends the asking, and whatever comes after it is the session's own.
#pragma once

#include <sys/types.h>

#include <string>

namespace Kestrix {

// Locks the session: loginctl, then dm-tool when it failed, and logs why
// after the lock. The asking again runs in a child of the watchdog (the
// keeper), so that the watchdog's loop never waits on it; it ends once the
// lock is seen, at the next of these locks, which takes over, or with the
// watchdog. A failure is logged once for each run of them.
void lockFromWatchdog(const std::string& why) noexcept;

// The same in this process, returning once the lock is seen, logind took
// it twice with no locker showing it, or a stop was requested: for a
// worker that is about to end.
void lockUntilSeen(const std::string& why) noexcept;

// Reaps a keeper that has ended; called from the watchdog's loops.
void serveWatchdogLock() noexcept;

// In a forked worker: the keeper is the watchdog's, not this child's.
void forgetWatchdogLockInChild() noexcept;

} // namespace Kestrix
