// The module's logger, installed as the process-wide logger for a PAM
// handle: each line goes to the log collector with the service, the stage
// and the user in front, and to the system log through libpam.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PamWrapper.h"
#include "core/Logger.h"
#include "logsinks/LogServerLogger.h"

namespace Pam {

class PamLogger : public Kestrix::Logger {
public:
    explicit PamLogger(std::shared_ptr<PamWrapper> wrapper);
    PamLogger(const PamLogger&) = delete;
    PamLogger& operator=(const PamLogger&) = delete;
    ~PamLogger() override;

    void debug(const std::string& message) override;
    void info(const std::string& message) override;
    void error(const std::string& message) override;

    void setUser(std::string user) { user_ = std::move(user); }
    void setStage(std::string stage) { stage_ = std::move(stage); }
    const std::shared_ptr<PamWrapper>& wrapper() const noexcept { return wrapper_; }

private:
    // "[service:stage -> user] message"
    std::string collectorText(const std::string& message) const;
    // "message (user)"
    std::string syslogText(const std::string& message) const;
    void syslog(int priority, const std::string& message) const;

    Kestrix::LogServerLogger socketLogger_;
    std::shared_ptr<PamWrapper> wrapper_;
    std::string user_;
    std::string service_;
    std::string stage_;
};

// Shows the socket logger's connection failures to the user of the handle.
std::function<void(const char*, const std::string&)> getLoggerWritter(const std::shared_ptr<PamWrapper>& wrapper);

// Stage and user of the installed logger when it is a PamLogger; nothing
// otherwise.
void setLogStage(const std::string& stage);
void setLogUser(const std::string& user);

} // namespace Pam
