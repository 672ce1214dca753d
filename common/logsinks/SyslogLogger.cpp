/*
 * Opens syslog for the object's lifetime and maps the three levels to syslog priorities.
 */
#include "logsinks/SyslogLogger.h"

#include <syslog.h>

namespace Kestrix {

SyslogLogger::SyslogLogger(std::string ident, int facility) : ident_(std::move(ident))
{
    ::openlog(ident_.c_str(), LOG_CONS, facility);
}

// The body runs before ident_ is destroyed, so syslog is closed while its ident text still exists.
SyslogLogger::~SyslogLogger()
{
    ::closelog();
}

// The message goes in as an argument, not as the format, so a percent sign in it is logged as it
// stands.
void SyslogLogger::debug(const std::string& message) { ::syslog(LOG_DEBUG, "%s", message.c_str()); }
void SyslogLogger::info(const std::string& message) { ::syslog(LOG_INFO, "%s", message.c_str()); }
void SyslogLogger::error(const std::string& message) { ::syslog(LOG_ERR, "%s", message.c_str()); }

} // namespace Kestrix
