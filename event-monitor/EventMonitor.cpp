#include "EventMonitor.h"

#include <unistd.h>

#include <memory>

#include "EventMonitorExceptions.h"
#include "EventMonitorLogger.h"
#include "PidFile.h"
#include "ScreenSaverChoice.h"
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
        if (isRunningProcess(pidFromText(Utils::readFile(path)))) {
            throw NotTryAgainException("Event monitor is already running for this session");
        }
    }
    Utils::writeFile(path, std::to_string(::getpid()));
    pidFilePath_ = path;
    followedLoginInfo_ = FollowedLoginInfo(fs::path(path).concat(".login_info"));

    logind_ = std::make_unique<Logind>(sessionId_);
    useDisplayManagerLock_ = !Application::instance().loadGlobalConfig().systemGui;

    const ScreenSaverChoice choice = chooseScreenSaver(Utils::getEnv("XDG_CURRENT_DESKTOP"));
    screenSaver_ = makeScreenSaver(choice);
    if (choice.withoutDisplayManagerLock) {
        useDisplayManagerLock_ = false;
    }
}

EventMonitor::~EventMonitor()
{
    Application::destroy();
}

void EventMonitor::setTarget(const TargetSlot& target)
{
    std::lock_guard lock(targetMutex_);
    target_ = target;
}

TargetSlot EventMonitor::target() const
{
    std::lock_guard lock(targetMutex_);
    return target_;
}

void EventMonitor::resetTarget()
{
    std::lock_guard lock(targetMutex_);
    target_ = TargetSlot{};
}

} // namespace Kestrix
