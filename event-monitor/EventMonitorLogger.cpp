/*
 * Puts the user and session in front of each message and hands it to three sinks through
 * LoggerAggregator. The prefix is rebuilt for each message from the stored names, so a name set
 * after installation shows from the next message on. setupEventMonitorLogger installs the object,
 * and installedEventMonitorLogger gives it back so that those names can be set.
 */
#include "EventMonitorLogger.h"

#include <syslog.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <vector>

#include "core/CurrentException.h"
#include "logsinks/CerrLogger.h"
#include "logsinks/GuiLogger.h"
#include "logsinks/LogServerLogger.h"
#include "logsinks/SyslogLogger.h"

namespace Kestrix {

namespace {

constexpr const char* kLoggerName = "event-monitor";

std::vector<std::unique_ptr<Logger>> eventMonitorSinks()
{
    std::vector<std::unique_ptr<Logger>> sinks;
    sinks.push_back(std::make_unique<LogServerLogger>(kLoggerName, printLogServerError));
    sinks.push_back(std::make_unique<CerrLogger>(kLoggerName));
    sinks.push_back(std::make_unique<SyslogLogger>(kLoggerName, LOG_USER));
    return sinks;
}

} // namespace

// An empty name, uid 1000 and session 3 give "[Uid: '1000', Session: '3'] ".
std::string eventMonitorLinePrefix(const std::string& userName, const std::string& sessionId, uid_t uid)
{
    std::string prefix = "[";
    prefix += userName.empty() ? "Uid: '" + std::to_string(uid) + "'" : "User: '" + userName + "'";
    if (!sessionId.empty()) {
        prefix += ", Session: '" + sessionId + "'";
    }
    return prefix + "] ";
}

EventMonitorLogger::EventMonitorLogger() : LoggerAggregator(eventMonitorSinks()) {}

std::string EventMonitorLogger::prefixed(const std::string& message) const
{
    try {
        return eventMonitorLinePrefix(userName_, sessionId_, ::getuid()) + message;
    } catch (...) {
        // Building the prefix can throw, for instance when memory runs out; the message then goes
        // out bare rather than being lost.
        return message;
    }
}

void EventMonitorLogger::debug(const std::string& message)
{
    LoggerAggregator::debug(prefixed(message));
}

void EventMonitorLogger::info(const std::string& message)
{
    LoggerAggregator::info(prefixed(message));
}

void EventMonitorLogger::error(const std::string& message)
{
    LoggerAggregator::error(prefixed(message));
}

void setupEventMonitorLogger() noexcept
{
    try {
        // The old logger goes first, so a constructor that throws below leaves the default one in
        // place.
        resetLogger();
        setLogger(std::make_unique<EventMonitorLogger>());
    } catch (...) {
        std::cerr << appendExceptionText("Can't setup logger", ": ") << std::endl;
    }
}

EventMonitorLogger* installedEventMonitorLogger() noexcept
{
    return dynamic_cast<EventMonitorLogger*>(&logger());
}

} // namespace Kestrix
