// One attempt at the session lock and the pause before the next, for each
// road that asks for the lock until it is seen: the worker's lock thread
// and the watchdog's. Each road decides for itself what "seen" is and
// what it logs; the steps and their pace are the same.
#pragma once

#include <chrono>
#include <functional>

#include "utils/RetryPause.h"

namespace Kestrix {

class LockAttempts {
public:
    // The locks besides loginctl, told whether loginctl failed; their own
    // failures are theirs to report.
    using OtherLocks = std::function<void(bool loginctlFailed)>;

    explicit LockAttempts(OtherLocks otherLocks) noexcept;

    // "loginctl lock-session", then the other locks when it failed or when
    // the attempt before it was taken and showed no lock. loginctl's status.
    int attempt() noexcept;
    // Failed attempts since the last reset.
    int failures() const noexcept { return failures_; }
    // How long to wait for the lock to show after the last attempt: short
    // after a failure, so that a logind that is restarting costs a fraction
    // of a second; after a taken one the time a locker takes to show. Each
    // grows while no lock shows.
    std::chrono::milliseconds pause() noexcept;
    // The pause went by and no lock showed: after a taken attempt, the next
    // asks every lock.
    void noLockShown() noexcept;
    // The lock was seen, or is no longer wanted: the next request starts
    // afresh.
    void reset() noexcept;

private:
    OtherLocks otherLocks_;
    Utils::RetryPause retry_;
    Utils::RetryPause recheck_;
    int lastStatus_ = 0;
    int failures_ = 0;
    bool unseen_ = false;
};

} // namespace Kestrix
