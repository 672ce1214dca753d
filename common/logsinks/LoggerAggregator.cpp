/*
 * Repeats each call at the same level on every owned logger, one after another on the caller's
 * thread, so a slow sink delays those behind it.
 */
#include "logsinks/LoggerAggregator.h"

namespace Kestrix {

void LoggerAggregator::debug(const std::string& message)
{
    for (auto& logger : loggers_) {
        logger->debug(message);
    }
}

void LoggerAggregator::info(const std::string& message)
{
    for (auto& logger : loggers_) {
        logger->info(message);
    }
}

void LoggerAggregator::error(const std::string& message)
{
    for (auto& logger : loggers_) {
        logger->error(message);
    }
}

} // namespace Kestrix
