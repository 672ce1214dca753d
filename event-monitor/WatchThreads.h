// The threads of a worker, one token monitor per library and the lock
// monitor last, and their stop:
// the stop flag, the end of every pause, the libraries' finalisation (which
// ends the slot-event waits), then the join.
#pragma once

#include <QTimer>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "LockFollower.h"
#include "token/Application.h"

namespace Kestrix {

class WatchThreads {
public:
    WatchThreads() = default;
    ~WatchThreads() { stop(); }
    WatchThreads(const WatchThreads&) = delete;
    WatchThreads& operator=(const WatchThreads&) = delete;

    // Before the first token search: binds logind's signals to the
    // lock-state follower, which takes its first look at the session.
    void prepare();
    // Starts one thread per library, in list order, the lock monitor and
    // the lock thread. When one cannot be started, the ones already running
    // are stopped and the error passes. Services the follower lacks are
    // looked for again every second from the main thread's event loop.
    void start(const Application::Libraries& libraries);

    // Idempotent; never throws. A library that cannot be finalised is
    // logged, and its thread may then keep the join waiting.
    void stop() noexcept;

private:
    Application::Libraries libraries_;
    std::shared_ptr<LockFollower> follower_;
    std::optional<LockSignalBinding> lockSignals_;
    std::vector<std::thread> threads_;
    std::optional<QTimer> reconnect_;
};

} // namespace Kestrix
