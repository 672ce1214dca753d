// Hands each message, bare, to syslog.
#pragma once

#include <string>

#include "core/Logger.h"

namespace Kestrix {

// syslog keeps the ident pointer it is given, so the object owns the text
// for as long as syslog is open. One per process: syslog's state is global.
class SyslogLogger : public Logger {
public:
    SyslogLogger(std::string ident, int facility);
    ~SyslogLogger() override;
    SyslogLogger(const SyslogLogger&) = delete;
    SyslogLogger& operator=(const SyslogLogger&) = delete;

    void debug(const std::string& message) override;
    void info(const std::string& message) override;
    void error(const std::string& message) override;

private:
    std::string ident_;
};

} // namespace Kestrix
