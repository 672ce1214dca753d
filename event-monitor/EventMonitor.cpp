/*
 * Holds the one event monitor of a session, from claiming the session with a PID file to giving it
 * up again. The constructor finds the session and user, claims the file and only then sets up what
 * locking needs, where failures are mostly logged and not fatal. Logind and the screen saver may
 * be missing at first; connectOptionalServices can be called again to get them. The target is
 * shared under a mutex and handed out as a copy.
 */
#include "EventMonitor.h"

#include <unistd.h>

#include <memory>

#include "EventMonitorExceptions.h"
#include "EventMonitorLogger.h"
#include "PidFile.h"
#include "ScreenSaverChoice.h"
#include "core/CurrentException.h"
#include "core/GlobalConfig.h"
#include "core/Logger.h"
#include "token/Application.h"
#include "utils/Environment.h"
#include "utils/Files.h"
#include "utils/LocalUser.h"
#include "utils/Session.h"

namespace Kestrix {

namespace fs = std::filesystem;

namespace {

std::unique_ptr<EventMonitor> current;

} // namespace

fs::path pidFilePathFor(const std::string& runtimeDir, const std::string& sessionId)
{
    return fs::path(runtimeDir) / "kestrix" / "event_monitor" / sessionId;
}

EventMonitor& EventMonitor::instance()
{
    if (!current) {
        // A constructor that throws leaves the pointer empty, so the next call tries again and
        // destroyInstance has no PID file to remove, above all not that of a monitor already
        // running.
        current = std::make_unique<EventMonitor>(ConstructionKey());
    }
    return *current;
}

void EventMonitor::destroyInstance()
{
    std::unique_ptr<EventMonitor> monitor = std::move(current);
    if (!monitor) {
        return;
    }
    // Copied because the monitor is gone when the file is removed. The file goes last, so it marks
    // the session as taken until the services are shut down.
    const fs::path pidFile = monitor->pidFilePath_;
    monitor.reset();
    if (!pidFile.empty()) {
        fs::remove(pidFile);
    }
}

EventMonitor::EventMonitor(ConstructionKey)
{
    sessionId_ = Utils::getSessionId();
    if (sessionId_.empty()) {
        throw NotTryAgainException("Can't detect session id");
    }
    EventMonitorLogger* installed = installedEventMonitorLogger();
    if (installed != nullptr) {
        installed->setSessionId(sessionId_);
    }
    uid_ = ::getuid();
    userName_ = Utils::getPasswdEntry(uid_).pw_name;
    if (installed != nullptr) {
        installed->setUserName(userName_);
    }

    const fs::path path = pidFilePathFor(Utils::getRuntimeDir(), sessionId_);
    if (fs::exists(fs::symlink_status(path))) {
        // A file left by a process that no longer runs does not block the start; it is overwritten
        // below.
        if (isRunningProcess(pidFromText(Utils::readFile(path)))) {
            throw NotTryAgainException("Event monitor is already running for this session");
        }
    }
    Utils::writeFile(path, std::to_string(::getpid()));
    pidFilePath_ = path;
    // concat changes its path in place, hence the copy: session "5" gets "5.login_info" beside the
    // PID file "5".
    followedLoginInfo_ = FollowedLoginInfo(fs::path(path).concat(".login_info"));

    // What follows serves the lock-state follower only: none of it may keep
    // the token watch from starting.
    try {
        useDisplayManagerLock_ = !Application::instance().loadGlobalConfig().systemGui;
    } catch (...) {
        useDisplayManagerLock_ = !GlobalConfig().systemGui;
        logger().logError(appendExceptionText("Can't read the configuration, its defaults are used", ": "));
    }
    screenSaverChoice_ = chooseScreenSaver(Utils::getEnv("XDG_CURRENT_DESKTOP"));
    if (screenSaverChoice_.withoutDisplayManagerLock) {
        useDisplayManagerLock_ = false;
    }
    // Comes after the choice of screen saver, whose kind it reads.
    connectOptionalServices();
}

bool EventMonitor::connectOptionalServices()
{
    // An empty owner means not connected yet, so a repeated call tries only what is still missing.
    // A failure is logged once, however often it recurs.
    if (ownedLogind_ == nullptr) {
        try {
            ownedLogind_ = std::make_unique<Logind>(sessionId_);
            logind_.store(ownedLogind_.get());
            if (logindFailureLogged_) {
                logger().logInfo("Logind reached");
            }
        } catch (...) {
            if (!logindFailureLogged_) {
                logger().logError(currentExceptionMessage("An unknown error has occurred"));
                logindFailureLogged_ = true;
            }
        }
    }
    if (ownedScreenSaver_ == nullptr && screenSaverChoice_.kind != ScreenSaverKind::None) {
        try {
            ownedScreenSaver_ = makeScreenSaver(screenSaverChoice_);
            screenSaver_.store(ownedScreenSaver_.get());
        } catch (...) {
            if (!screenSaverFailureLogged_) {
                logger().logError(currentExceptionMessage("An unknown error has occurred"));
                screenSaverFailureLogged_ = true;
            }
        }
    }
    // True when nothing is left to try; a desktop with no screen saver to drive counts as done.
    return ownedLogind_ != nullptr && (ownedScreenSaver_ != nullptr || screenSaverChoice_.kind == ScreenSaverKind::None);
}

EventMonitor::~EventMonitor()
{
    Application::destroy();
    // The published pointer is cleared before its object is destroyed, so a later load finds null
    // and not a dead object.
    screenSaver_.store(nullptr);
    ownedScreenSaver_.reset();
    logind_.store(nullptr);
    ownedLogind_.reset();
}

void EventMonitor::setTarget(const TargetSlot& target)
{
    // Declared before the lock, and so destroyed after it: the swap leaves the old target here,
    // and its clean-up does not hold up other users of the mutex.
    TargetSlot replaced = target;
    std::lock_guard lock(targetMutex_);
    std::swap(target_, replaced);
    // The old probe's session is closed after the lock is released.
}

TargetSlot EventMonitor::target() const
{
    std::lock_guard lock(targetMutex_);
    // The copy is made before the lock is released.
    return target_;
}

void EventMonitor::resetTarget()
{
    // Starts empty and takes the old target out, in the same order as in setTarget.
    TargetSlot replaced;
    std::lock_guard lock(targetMutex_);
    std::swap(target_, replaced);
}

} // namespace Kestrix
