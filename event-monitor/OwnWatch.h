// The watchdog's own watch of the logon token, kept while no worker watches
// it: in the pauses between restarts, and while a worker is silent. A child
// of the watchdog looks at the token (the watcher); a pull it reports locks
// the session, once for each time the token was seen there. A watcher that
// cannot look in time locks it at once, for a session whose token would
// lock it, once for each spell in which no look is made; the first absence
// reported after such a spell is a pull too, as one may have come and gone
// unseen in it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "utils/FileDescriptor.h"

namespace Kestrix {

// From its start to its first report (loading the libraries included), and
// between two reports: a watcher later than that cannot look in time.
inline constexpr std::chrono::milliseconds kFirstReportLimit{1000};
inline constexpr std::chrono::milliseconds kReportLimit{1000};
// A watcher late between two reports is ended and started again; one still
// without its first report only after this. A loaded machine can take longer
// than kFirstReportLimit to load the libraries: ended then, each new watcher
// would be ended in its turn, and none would ever look.
inline constexpr std::chrono::milliseconds kWatcherStartLimit{10'000};
// Before a watcher that could not look is started again.
inline constexpr std::chrono::milliseconds kWatcherRestartPause{200};

// Whether the check says the session has a token whose pull locks it; a
// check that fails counts as yes.
bool tokenMayLock(const std::function<bool()>& sessionHasLockingToken) noexcept;

class OwnWatch {
public:
    using Clock = std::chrono::steady_clock;
    // The watcher's body, given its end of the report socket; its result
    // is the child's exit status.
    using WatcherBody = std::function<int(int)>;
    // Whether the session has a token whose pull locks it.
    using TokenCheck = std::function<bool()>;
    // Locks the session; the argument says why, for the log.
    using LockAction = std::function<void(const std::string&)>;

    OwnWatch(WatcherBody body, TokenCheck sessionHasLockingToken, LockAction lock);
    ~OwnWatch();
    OwnWatch(const OwnWatch&) = delete;
    OwnWatch& operator=(const OwnWatch&) = delete;

    // From now on a watcher is kept running.
    void cover() noexcept;
    // A worker watches again: the watcher is ended, and the next one acts
    // on the first pull it sees.
    void release() noexcept;
    bool covering() const noexcept { return covering_; }

    // In a forked child (the worker): lets go of the watcher's report
    // socket, which would keep a watcher whose watchdog is gone sending for
    // ever, without ending the watcher.
    void forgetInChild() noexcept;

    // The watcher's report socket, -1 while none runs.
    int descriptor() const noexcept { return reports_.get(); }
    // Starts the watcher when one is due, takes its reports and acts on
    // them, acts on one that is late, and ends one that is gone or hung.
    // Never throws.
    void serve() noexcept;
    // Serves for the whole time (a pause of the watchdog).
    void serveFor(std::chrono::milliseconds duration) noexcept;

private:
    void startWatcher() noexcept;
    void endWatcher() noexcept;
    void takeReports(Clock::time_point now) noexcept;
    void loseSight(const std::string& why) noexcept;
    void lock(const std::string& why) noexcept;

    WatcherBody body_;
    TokenCheck sessionHasLockingToken_;
    LockAction lock_;
    bool covering_ = false;
    // A reported absence acts; false once it did, until the token is seen
    // again or the watch could not look.
    bool armed_ = true;
    // No look was made in time since the last report, and the spell was
    // acted on.
    bool blind_ = false;
    pid_t watcher_ = -1;
    Utils::FileDescriptor reports_;
    bool reported_ = false;
    Clock::time_point lastReport_;
    Clock::time_point nextStart_;
};

} // namespace Kestrix
