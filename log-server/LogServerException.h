// Errors of the log collector.
#pragma once

#include <exception>
#include <string>

class LogServerException : public std::exception {
public:
    explicit LogServerException(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A stop signal arrived while waiting for clients.
class LogServerInterrupted : public LogServerException {
public:
    LogServerInterrupted() : LogServerException("Log server interrupted") {}
};
