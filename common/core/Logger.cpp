/*
 * Holds the process's one installed logger and falls back to a default on standard error. logInfo
 * and logError clean the text and call the virtual info or error; in a StandardLogger these add
 * the prefix through line() and hand the result to write(). A reference to an installed logger
 * must not be kept past the next setLogger() or resetLogger().
 */
#include "core/Logger.h"

#include <unistd.h>

#include <iostream>

#include "utils/ConsoleColor.h"

namespace Kestrix {

namespace {

class DefaultLogger final : public StandardLogger {
public:
    DefaultLogger() : StandardLogger("kestrix") {}

protected:
    void write(const std::string& line) override
    {
        std::cerr << Utils::red() << line << Utils::resetColor() << '\n' << std::flush;
    }
};

// Built at first use, so other static initializers may log too.
std::unique_ptr<Logger>& installedLogger()
{
    static std::unique_ptr<Logger> installed;
    return installed;
}

Logger& defaultLogger()
{
    static DefaultLogger instance;
    return instance;
}

} // namespace

// "a\r\nb" becomes "a b", so one message stays on one line.
std::string normalizeLogMessage(std::string_view message)
{
    std::string text;
    text.reserve(message.size());
    for (char c : message) {
        if (c == '\r') {
            continue;
        }
        text += c == '\n' ? ' ' : c;
    }
    return text;
}

void Logger::logInfo(std::string_view message) noexcept
{
    // The cleaning allocates and may throw too, so it belongs inside the try.
    try {
        info(normalizeLogMessage(message));
    } catch (...) {
        // A log line is never worth a failure of the caller.
    }
}

void Logger::logError(std::string_view message) noexcept
{
    try {
        error(normalizeLogMessage(message));
    } catch (...) {
        // A log line is never worth a failure of the caller.
    }
}

std::string StandardLogger::line(const char* level, const std::string& message) const
{
    return name_ + "[" + std::to_string(::getpid()) + "]: " + level + message;
}

void StandardLogger::debug(const std::string& message) { write(line("DEBUG: ", message)); }
void StandardLogger::info(const std::string& message) { write(line("INFO: ", message)); }
void StandardLogger::error(const std::string& message) { write(line("ERROR: ", message)); }

Logger& logger()
{
    if (auto& installed = installedLogger()) {
        return *installed;
    }
    return defaultLogger();
}

void setLogger(std::unique_ptr<Logger> logger)
{
    // A null argument leaves the slot empty, and logger() then returns the default.
    installedLogger().swap(logger);
    // the previous one dies here, after the swap
}

void resetLogger()
{
    installedLogger().reset();
}

} // namespace Kestrix
