// The process-wide monitor object of a worker: the session, the user, the
// PID file, the target slot of the removal watch, logind's session and the
// desktop's screen saver.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "FollowedLoginInfo.h"
#include "Logind.h"
#include "ScreenSaver.h"
#include "ScreenSaverChoice.h"
#include "TargetSlot.h"

namespace Kestrix {

class EventMonitor {
public:
    // Made on first use, on the main thread before other threads start.
    static EventMonitor& instance();
    // Destroys the monitor and the application object, then removes the
    // PID file; an error other than its absence passes.
    static void destroyInstance();

    // Only instance() can name the key.
    class ConstructionKey {
        friend class EventMonitor;
        ConstructionKey() = default;
    };
    explicit EventMonitor(ConstructionKey);
    ~EventMonitor();
    EventMonitor(const EventMonitor&) = delete;
    EventMonitor& operator=(const EventMonitor&) = delete;

    const std::string& userName() const noexcept { return userName_; }
    const std::string& sessionId() const noexcept { return sessionId_; }
    uid_t uid() const noexcept { return uid_; }
    const std::filesystem::path& pidFilePath() const noexcept { return pidFilePath_; }
    bool useDisplayManagerLock() const noexcept { return useDisplayManagerLock_; }
    const FollowedLoginInfo& followedLoginInfo() const noexcept { return followedLoginInfo_; }
    // Null until logind has been reached: the token watch does not wait
    // for it.
    Logind* logind() const noexcept { return logind_.load(); }
    // Null when the desktop has none the monitor knows, or until its
    // service has been reached.
    const ScreenSaver* screenSaver() const noexcept { return screenSaver_.load(); }

    // On the main thread: tries to reach logind and the desktop's screen
    // saver where they were missing; each failure is logged once. True
    // when nothing is missing any longer.
    bool connectOptionalServices();

    void setTarget(const TargetSlot& target);
    TargetSlot target() const;
    void resetTarget();

private:
    std::string userName_;
    std::string sessionId_;
    uid_t uid_ = 0;
    std::filesystem::path pidFilePath_;
    mutable std::mutex targetMutex_;
    TargetSlot target_;
    bool useDisplayManagerLock_ = false;
    FollowedLoginInfo followedLoginInfo_{{}};
    ScreenSaverChoice screenSaverChoice_;
    // Set once each, on the main thread, and read by every thread; owned
    // below and destroyed with the monitor (the screen saver first), after
    // the threads have been joined.
    std::atomic<Logind*> logind_{nullptr};
    std::atomic<ScreenSaver*> screenSaver_{nullptr};
    std::unique_ptr<Logind> ownedLogind_;
    std::unique_ptr<ScreenSaver> ownedScreenSaver_;
    bool logindFailureLogged_ = false;
    bool screenSaverFailureLogged_ = false;
};

// The session's PID file: <runtime dir>/kestrix/event_monitor/<session id>.
std::filesystem::path pidFilePathFor(const std::string& runtimeDir, const std::string& sessionId);

} // namespace Kestrix
