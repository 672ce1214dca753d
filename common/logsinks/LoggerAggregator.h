// Fans every call out to the loggers it owns, in order.
#pragma once

#include <memory>
#include <vector>

#include "core/Logger.h"

namespace Kestrix {

class LoggerAggregator : public Logger {
public:
    explicit LoggerAggregator(std::vector<std::unique_ptr<Logger>> loggers) : loggers_(std::move(loggers)) {}

    // An exception from one sink ends the fan-out of that message.
    void debug(const std::string& message) override;
    void info(const std::string& message) override;
    void error(const std::string& message) override;

private:
    std::vector<std::unique_ptr<Logger>> loggers_;
};

} // namespace Kestrix
