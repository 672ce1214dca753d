// Locking the session when the watched token is gone: a request that is
// retried, with a short back-off, until the session is seen locked (or is
// unlocked again by logind), so that a logind restarting, a bus that is
// not there yet or a refusal does not leave the session open for good.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Kestrix {

// loginctl in /usr/bin or /bin under the root, whichever has it as an
// executable file; nothing when neither does. Never from PATH.
std::optional<std::string> findLoginctl(const std::filesystem::path& root = "/");

// One "loginctl lock-session": its exit status, or -1 when it could not be
// run (no program, a signal).
int lockThroughLoginctl() noexcept;

// logind's LockedHint of the session as "loginctl show-session" reads it;
// nothing when it cannot be read.
std::optional<bool> readLockedHint(const std::string& sessionId) noexcept;

// Asks the lock thread to lock the session now and again until
// sessionLockConfirmed or cancelSessionLock. Never blocks on the lock.
void requestSessionLock() noexcept;

// The session was seen locked: the request is over.
void sessionLockConfirmed() noexcept;
// logind unlocked the session: whatever was asked before is over.
void cancelSessionLock() noexcept;
// True while a lock was asked for and not yet seen.
bool sessionLockPending() noexcept;

// The lock thread: runs each request. After a failed "loginctl" the other
// locks the monitor knows are tried too (the display manager's, the screen
// saver's), and the failure is logged after them; an attempt that worked
// but showed no lock is followed by one of every lock the host uses. Only a
// lock seen ends the request. Ends at the stop.
void sessionLockThread() noexcept;

// Ends the lock thread's waits; called once the stop was requested.
void wakeSessionLockThread() noexcept;

} // namespace Kestrix
