// The event monitor's logger: the log collector, standard error and
// syslog, each line led by the user (or the uid) and the session.
#pragma once

#include <string>
#include <sys/types.h>

#include "logsinks/LoggerAggregator.h"

namespace Kestrix {

class EventMonitorLogger : public LoggerAggregator {
public:
    EventMonitorLogger();

    void debug(const std::string& message) override;
    void info(const std::string& message) override;
    void error(const std::string& message) override;

    // Set before other threads start, and not changed afterwards.
    void setUserName(std::string userName) { userName_ = std::move(userName); }
    void setSessionId(std::string sessionId) { sessionId_ = std::move(sessionId); }

private:
    std::string prefixed(const std::string& message) const;

    std::string userName_;
    std::string sessionId_;
};

// "[User: '<name>', Session: '<id>'] ", the uid in place of an unknown
// name, and no session part without one.
std::string eventMonitorLinePrefix(const std::string& userName, const std::string& sessionId, uid_t uid);

// Replaces the installed logger; on failure says so on standard error and
// leaves the default logger. Never throws.
void setupEventMonitorLogger() noexcept;

// The installed logger when it is the event monitor's, else null.
EventMonitorLogger* installedEventMonitorLogger() noexcept;

} // namespace Kestrix
