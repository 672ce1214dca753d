// Sends each log line to the log collector over its unix socket.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "core/Logger.h"
#include "utils/FileDescriptor.h"

namespace Kestrix {

class LogServerLogger : public StandardLogger {
public:
    // Reports a failed connection: a fixed prefix and the system's error text.
    using ErrorCallback = std::function<void(const char* prefix, const std::string& error)>;

    // A send or connection that makes no progress for this long finds a
    // collector that takes no lines.
    static constexpr std::chrono::milliseconds kSendTimeout{500};
    // Its lines are then dropped for this long, so that a stalled collector
    // costs one time-out in that while, not one a line.
    static constexpr std::chrono::milliseconds kStalledPause{10'000};

    // Connects at once; a failure is only reported through the callback.
    LogServerLogger(std::string name, ErrorCallback onError);
    LogServerLogger(const LogServerLogger&) = delete;
    LogServerLogger& operator=(const LogServerLogger&) = delete;

    void connect();

protected:
    // One record: the line and a NUL. At most one reconnection per line; a
    // line that cannot be sent is dropped, and so is every line while a
    // stalled collector is left alone.
    void write(const std::string& line) override;

private:
    void disconnect() noexcept;
    bool send(const std::string& line) noexcept;
    void setAsideStalled() noexcept;

    Utils::FileDescriptor socket_;
    std::chrono::steady_clock::time_point stalledUntil_{};
    std::mutex mutex_;
    ErrorCallback onError_;
};

} // namespace Kestrix
