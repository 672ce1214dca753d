/*
 * Runs loginctl and, when needed, the other locks, and picks the wait before the next try. One
 * round is attempt, then pause, then noLockShown if no lock appeared or reset once one did.
 */
#include "LockAttempts.h"

#include <utility>

#include "SessionLock.h"

namespace Kestrix {

namespace {

using namespace std::chrono_literals;

constexpr auto kFirstRetry = 100ms;
constexpr auto kLongestRetry = 1s;
constexpr auto kFirstRecheck = 2s;
constexpr auto kLongestRecheck = 10s;

} // namespace

LockAttempts::LockAttempts(OtherLocks otherLocks) noexcept
    : otherLocks_(std::move(otherLocks)), retry_(kFirstRetry, kLongestRetry), recheck_(kFirstRecheck, kLongestRecheck)
{
}

int LockAttempts::attempt() noexcept
{
    lastStatus_ = lockThroughLoginctl();
    const bool failed = lastStatus_ != 0;
    if (failed || unseen_) {
        try {
            otherLocks_(failed);
        } catch (...) {
            // loginctl's status is what is left to report.
        }
    }
    unseen_ = false;
    failures_ += failed;
    return lastStatus_;
}

std::chrono::milliseconds LockAttempts::pause() noexcept
{
    return lastStatus_ == 0 ? recheck_.next() : retry_.next();
}

void LockAttempts::noLockShown() noexcept
{
    // Stays false after a failed attempt, since a failure brings in the other locks by itself;
    // after status 0 the next attempt calls otherLocks_ even if loginctl succeeds again.
    unseen_ = lastStatus_ == 0;
}

void LockAttempts::reset() noexcept
{
    retry_.reset();
    recheck_.reset();
    failures_ = 0;
    unseen_ = false;
}

} // namespace Kestrix
