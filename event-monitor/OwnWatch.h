// The watchdog's own watch of the logon token, kept while no worker watches
// it: in the pauses between restarts, and while a worker is silent. A child
// of the watchdog looks at the token (the watcher); a pull it reports locks
// the session, once for each time the token was seen there; a watcher that
// cannot look in time locks it at once, for a session whose token would
// lock it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

#include "utils/FileDescriptor.h"

namespace Kestrix {

// From its start to its first report (loading the libraries included), and
// between two reports.
inline constexpr std::chrono::milliseconds kFirstReportLimit{1000};
inline constexpr std::chrono::milliseconds kReportLimit{1000};
// Before a watcher that could not look is started again.
inline constexpr std::chrono::milliseconds kWatcherRestartPause{200};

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
    // them, and ends one that is late or gone. Never throws.
    void serve() noexcept;
    // Serves for the whole time (a pause of the watchdog).
    void serveFor(std::chrono::milliseconds duration) noexcept;

private:
    void startWatcher() noexcept;
    void endWatcher() noexcept;
    void lockOnce(const std::string& why) noexcept;

    WatcherBody body_;
    TokenCheck sessionHasLockingToken_;
    LockAction lock_;
    bool covering_ = false;
    // A pull acts; false once it did, until the token is seen again.
    bool armed_ = true;
    pid_t watcher_ = -1;
    Utils::FileDescriptor reports_;
    bool reported_ = false;
    Clock::time_point lastReport_;
    Clock::time_point nextStart_;
};

} // namespace Kestrix
