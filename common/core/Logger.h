// The process-wide logger: one installed logger, or the default one that
// writes to standard error.
#pragma once

#include <memory>
#include <source_location>
#include <string>
#include <string_view>

namespace Kestrix {

class Logger {
public:
    virtual ~Logger() = default;
    virtual void debug(const std::string& message) = 0;
    virtual void info(const std::string& message) = 0;
    virtual void error(const std::string& message) = 0;

    // The usual way to log: line breaks folded into blanks, and nothing
    // thrown, whatever the sink does.
    void logInfo(std::string_view message) noexcept;
    void logError(std::string_view message) noexcept;
    // Debug traces of the GUI code: deliberately written nowhere, so a trace
    // can never carry a secret into a log.
    void logDebug(std::string_view, const std::source_location& = std::source_location::current()) noexcept {}
};

// Drops carriage returns, then turns line feeds into blanks.
std::string normalizeLogMessage(std::string_view message);

// Builds "name[pid]: LEVEL: message" and hands it to write().
class StandardLogger : public Logger {
public:
    explicit StandardLogger(std::string name) : name_(std::move(name)) {}

    void debug(const std::string& message) override;
    void info(const std::string& message) override;
    void error(const std::string& message) override;

protected:
    virtual void write(const std::string& line) = 0;

private:
    std::string line(const char* level, const std::string& message) const;

    std::string name_;
};

Logger& logger();
void setLogger(std::unique_ptr<Logger> logger);
void resetLogger();

} // namespace Kestrix
