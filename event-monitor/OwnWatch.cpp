/*
 * Keeps a forked child looking at the logon token while covering_ is set, and turns its reports,
 * or its silence, into session locks. serve() is the step to repeat: it starts a child once the
 * restart pause is over, or else drains the report bytes, then judges the silence and ends a child
 * that is gone or too late. armed_ and blind_ keep repeated absences and repeated late checks from
 * locking again and again. Nothing here guards this state against use from two threads.
 */
#include "OwnWatch.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PresenceWatch.h"

namespace Kestrix {

bool tokenMayLock(const std::function<bool()>& sessionHasLockingToken) noexcept
{
    try {
        return sessionHasLockingToken();
    } catch (...) {
        // Unknown: as if there were one.
        return true;
    }
}

OwnWatch::OwnWatch(WatcherBody body, TokenCheck sessionHasLockingToken, LockAction lock)
    : body_(std::move(body)), sessionHasLockingToken_(std::move(sessionHasLockingToken)), lock_(std::move(lock))
{
}

OwnWatch::~OwnWatch()
{
    endWatcher();
}

void OwnWatch::cover() noexcept
{
    covering_ = true;
}

void OwnWatch::release() noexcept
{
    covering_ = false;
    armed_ = true;
    blind_ = false;
    endWatcher();
}

void OwnWatch::startWatcher() noexcept
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        loseSight("Can't start the watchdog's watch of the logon token: the session is locked");
        nextStart_ = Clock::now() + kWatcherRestartPause;
        return;
    }
    Utils::FileDescriptor ours(ends[0]);
    Utils::FileDescriptor theirs(ends[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        // With a copy of the watchdog's end open in the child, its sends would not fail once the
        // watchdog is gone, and it would run on.
        ours.reset();
        ::_exit(body_(theirs.get()));
    }
    if (child < 0) {
        loseSight("Can't start the watchdog's watch of the logon token: the session is locked");
        nextStart_ = Clock::now() + kWatcherRestartPause;
        return;
    }
    watcher_ = child;
    reports_ = std::move(ours);
    reported_ = false;
    lastReport_ = Clock::now();
}

void OwnWatch::endWatcher() noexcept
{
    // The wait after the kill reaps the child, so no zombie stays. The id is then forgotten, as
    // the system may give it to another process.
    if (watcher_ > 0) {
        ::kill(watcher_, SIGKILL);
        ::waitpid(watcher_, nullptr, 0);
        watcher_ = -1;
    }
    reports_.reset();
}

void OwnWatch::forgetInChild() noexcept
{
    watcher_ = -1;
    reports_.reset();
}

void OwnWatch::lock(const std::string& why) noexcept
{
    try {
        lock_(why);
    } catch (...) {
        // The lock action reports its own failures.
    }
}

void OwnWatch::loseSight(const std::string& why) noexcept
{
    // A pull in the spell went unseen: the next absence reported is one.
    armed_ = true;
    // blind_ is set even when the token check says no lock is due, so that check too runs once per
    // spell and not on each serve().
    if (blind_) {
        return;
    }
    blind_ = true;
    if (tokenMayLock(sessionHasLockingToken_)) {
        lock(why);
    }
}

void OwnWatch::takeReports(Clock::time_point now) noexcept
{
    char reports[64];
    // Reads without blocking until nothing is waiting. Any byte, kNoTokenToWatch included, shows
    // that a look was made and ends a blind spell. Bytes are taken in order: from armed, "paa"
    // locks once and "apa" twice.
    for (ssize_t got = 0; (got = ::recv(reports_.get(), reports, sizeof reports, MSG_DONTWAIT)) > 0;) {
        reported_ = true;
        lastReport_ = now;
        blind_ = false;
        for (ssize_t index = 0; index < got; ++index) {
            if (reports[index] == kTokenPresent) {
                armed_ = true;
            } else if (reports[index] == kTokenAbsent && armed_) {
                armed_ = false;
                lock("The logon token was pulled while no worker watched it: the session is locked");
            }
        }
    }
}

void OwnWatch::serve() noexcept
{
    if (!covering_) {
        endWatcher();
        return;
    }
    const Clock::time_point now = Clock::now();
    if (watcher_ < 0) {
        if (now < nextStart_) {
            return;
        }
        startWatcher();
        return;
    }
    // Reports come before the check for an ended child, so bytes already waiting from one still
    // count.
    takeReports(now);
    const bool gone = ::waitpid(watcher_, nullptr, WNOHANG) == watcher_;
    if (gone) {
        // The child is already reaped here, so endWatcher() must only close the socket and not
        // signal an id that may be in use again.
        watcher_ = -1;
    }
    const auto silence = now - lastReport_;
    // Before the first report, a silence of 1500 ms loses sight but leaves the child running, as
    // the second test allows 10000 ms. After a first report, the same 1500 ms also ends the child.
    if (gone || silence > (reported_ ? kReportLimit : kFirstReportLimit)) {
        loseSight("Can't watch the logon token while no worker does: the session is locked");
    }
    if (gone || silence > (reported_ ? kReportLimit : kWatcherStartLimit)) {
        endWatcher();
        nextStart_ = now + kWatcherRestartPause;
    }
}

void OwnWatch::serveFor(std::chrono::milliseconds duration) noexcept
{
    const Clock::time_point end = Clock::now() + duration;
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
        serve();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // Without a watcher the poll has no descriptor and is a plain sleep. Its 50 ms cap lets
        // serve() notice a due start or a late report even when no byte arrives.
        pollfd reports{descriptor(), POLLIN, 0};
        ::poll(&reports, descriptor() >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
    serve();
}

} // namespace Kestrix
