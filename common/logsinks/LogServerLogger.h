// Sends each log line to the log collector over its unix socket.
#pragma once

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

    // Connects at once; a failure is only reported through the callback.
    LogServerLogger(std::string name, ErrorCallback onError);
    LogServerLogger(const LogServerLogger&) = delete;
    LogServerLogger& operator=(const LogServerLogger&) = delete;

    void connect();

protected:
    // One record: the line and a NUL. At most one reconnection per line; a
    // line that cannot be sent is dropped.
    void write(const std::string& line) override;

private:
    void disconnect() noexcept;
    bool send(const std::string& line) noexcept;

    Utils::FileDescriptor socket_;
    std::mutex mutex_;
    ErrorCallback onError_;
};

} // namespace Kestrix
