#include "logsinks/LogServerLogger.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "core/Constants.h"

namespace Kestrix {

LogServerLogger::LogServerLogger(std::string name, ErrorCallback onError)
    : StandardLogger(std::move(name)), onError_(std::move(onError))
{
    connect();
}

void LogServerLogger::disconnect() noexcept
{
    socket_.reset();
}

void LogServerLogger::connect()
{
    disconnect();
    Utils::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        onError_("Unable to access a log socket: ", std::strerror(errno));
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kLogSocketPath, sizeof address.sun_path - 1);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        socket.reset();
        onError_("Unable to connect to a log server: ", std::strerror(error));
        return;
    }
    socket_ = std::move(socket);
}

bool LogServerLogger::send(const std::string& line) noexcept
{
    if (!socket_) {
        return false;
    }
    // The line with its terminating NUL is the record. A short send (a
    // signal, a full socket buffer) is continued: counting it as done
    // would glue the next record onto a truncated one.
    const char* data = line.c_str();
    std::size_t left = line.size() + 1;
    while (left > 0) {
        const ssize_t sent = ::send(socket_.get(), data, left, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            // The collector drops a half record with its connection, so
            // the line goes again, whole, on a fresh one.
            disconnect();
            return false;
        }
        data += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return true;
}

void LogServerLogger::write(const std::string& line)
{
    const std::lock_guard lock(mutex_);
    if (send(line)) {
        return;
    }
    connect();
    send(line);
}

} // namespace Kestrix
