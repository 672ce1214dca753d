#include "logsinks/LogServerLogger.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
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
    // Bounds the connection: a collector that accepts nothing must not hold
    // up the thread that logs. The sends wait with poll.
    const timeval timeout{0, static_cast<suseconds_t>(std::chrono::microseconds(kSendTimeout).count())};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kLogSocketPath, sizeof address.sun_path - 1);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        socket.reset();
        if (error == EAGAIN || error == EWOULDBLOCK) {
            setAsideStalled();
        }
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
        const ssize_t sent = ::send(socket_.get(), data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full socket: waited for, but only so long without progress.
            pollfd writable{socket_.get(), POLLOUT, 0};
            const int ready = ::poll(&writable, 1, static_cast<int>(kSendTimeout.count()));
            if (ready > 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
            // Stalled: the half record goes with the connection.
            disconnect();
            setAsideStalled();
            onError_("Unable to send to a log server: ", std::strerror(ready == 0 ? ETIMEDOUT : errno));
            return false;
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

void LogServerLogger::setAsideStalled() noexcept
{
    stalledUntil_ = std::chrono::steady_clock::now() + kStalledPause;
}

void LogServerLogger::write(const std::string& line)
{
    const std::lock_guard lock(mutex_);
    if (send(line)) {
        return;
    }
    if (std::chrono::steady_clock::now() < stalledUntil_) {
        return;
    }
    connect();
    send(line);
}

} // namespace Kestrix
