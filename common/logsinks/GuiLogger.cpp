/*
 * Builds the logger of the graphical programs and installs it in place of the earlier one. The
 * log-server sink connects while it is being made, so a failure can be printed before the new
 * logger is installed.
 */
#include "logsinks/GuiLogger.h"

#include <iostream>

#include "logsinks/CerrLogger.h"
#include "logsinks/LogServerLogger.h"
#include "logsinks/LoggerAggregator.h"
#include "logsinks/SyslogLogger.h"
#include "utils/ConsoleColor.h"

void printLogServerError(const char* prefix, const std::string& error)
{
    std::cerr << Utils::red() << prefix << Utils::resetColor() << error << '\n' << std::flush;
}

void setupGuiLogger(const std::string& ident, int facility)
{
    // Comes before the new sinks: a SyslogLogger destroyed after the next one has called openlog
    // would close syslog under it.
    Kestrix::resetLogger();
    std::vector<std::unique_ptr<Kestrix::Logger>> sinks;
    sinks.push_back(std::make_unique<Kestrix::LogServerLogger>(ident, &printLogServerError));
    sinks.push_back(std::make_unique<Kestrix::CerrLogger>(ident));
    sinks.push_back(std::make_unique<Kestrix::SyslogLogger>(ident, facility));
    Kestrix::setLogger(std::make_unique<Kestrix::LoggerAggregator>(std::move(sinks)));
}
