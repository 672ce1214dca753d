/*
 * Sends each log line to the collector and to the system log, framed differently for each. Stage
 * and user are state of the installed logger, set through the free functions at the end, and mark
 * the lines logged after that.
 */
#include "PamLogger.h"

#include <syslog.h>

#include <security/pam_ext.h>

namespace Pam {

namespace {

constexpr const char* kLoggerName = "pam_kestrix";

PamLogger* installedPamLogger()
{
    return dynamic_cast<PamLogger*>(&Kestrix::logger());
}

} // namespace

// Members are initialised in the order they are declared, not as listed here: socketLogger_ must
// come before wrapper_, which empties the parameter, and service_ after it, since it reads
// wrapper_.
PamLogger::PamLogger(std::shared_ptr<PamWrapper> wrapper)
    : socketLogger_(kLoggerName, getLoggerWritter(wrapper)), wrapper_(std::move(wrapper)),
      service_(wrapper_->service())
{
}

PamLogger::~PamLogger() = default;

std::string PamLogger::collectorText(const std::string& message) const
{
    // With service "sshd", stage "auth" and no user, "hello" becomes "[sshd:auth] hello".
    std::string text = "[" + service_ + ":" + stage_;
    if (!user_.empty()) {
        text += " -> " + user_;
    }
    return text + "] " + message;
}

std::string PamLogger::syslogText(const std::string& message) const
{
    return user_.empty() ? message : message + " (" + user_ + ")";
}

void PamLogger::syslog(int priority, const std::string& message) const
{
    // The fixed "%s" keeps percent signs in a message from being read as format directives.
    pam_syslog(wrapper_->handle(), priority, "%s", syslogText(message).c_str());
}

void PamLogger::debug(const std::string& message)
{
    socketLogger_.logDebug(collectorText(message));
    syslog(LOG_DEBUG, message);
}

void PamLogger::info(const std::string& message)
{
    socketLogger_.info(collectorText(message));
    syslog(LOG_INFO, message);
}

void PamLogger::error(const std::string& message)
{
    socketLogger_.error(collectorText(message));
    syslog(LOG_ERR, message);
}

std::function<void(const char*, const std::string&)> getLoggerWritter(const std::shared_ptr<PamWrapper>& wrapper)
{
    // The captured shared pointer keeps the wrapper alive as long as the callback exists.
    return [wrapper](const char* prefix, const std::string& detail) { wrapper->error(prefix + detail); };
}

void setLogStage(const std::string& stage)
{
    if (PamLogger* logger = installedPamLogger()) {
        logger->setStage(stage);
    }
}

void setLogUser(const std::string& user)
{
    if (PamLogger* logger = installedPamLogger()) {
        logger->setUser(user);
    }
}

} // namespace Pam
