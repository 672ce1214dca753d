// Small unix-socket helpers for tests: a listening server that collects
// NUL-terminated records, and a raw client.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace KestrixTest {

// Both ends turn a path into a socket address through the same function, so a client reaches the
// server bound to the same path. The server has no thread of its own: the kernel queues
// connections and bytes until collect() runs, which accepts, reads and cuts the streams into
// records. A test can therefore connect and send first and collect afterwards, on one thread.
inline sockaddr_un unixAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the copy stops one byte short, so the path stays
    // NUL-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// Connects to the path; throws when nobody listens there.
class RawClient {
public:
    explicit RawClient(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const sockaddr_un address = unixAddress(path);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            throw std::runtime_error("connect " + path + ": " + std::strerror(errno));
        }
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    ~RawClient() { close(); }

    void send(const std::string& bytes) const
    {
        // With MSG_NOSIGNAL a peer that has gone makes this throw instead of ending the test
        // process with SIGPIPE.
        if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("send failed");
        }
    }
    void close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            // Makes a second close(), such as the destructor's after an explicit one, do nothing.
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// Listens on the path and collects the NUL-terminated records of all its
// clients, in the order they complete.
class RecordServer {
public:
    explicit RecordServer(const std::string& path) : path_(path)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // bind() fails on a path that already exists, even if it is only a leftover socket file.
        std::filesystem::remove(path);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = unixAddress(path);
        if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 16) != 0) {
            throw std::runtime_error("cannot listen on " + path);
        }
    }
    RecordServer(const RecordServer&) = delete;
    RecordServer& operator=(const RecordServer&) = delete;
    ~RecordServer()
    {
        for (int fd : clients_) {
            ::close(fd);
        }
        ::close(listener_);
        std::filesystem::remove(path_);
    }

    // Serves until `count` records are complete or the time is up.
    std::vector<std::string> collect(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Records add up over the server's life, so count is a total: after collect(2), collect(3)
        // waits for one more. One read may complete several, so the result can exceed count.
        while (records_.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            for (int fd : clients_) {
                fds.push_back({fd, POLLIN, 0});
            }
            // The short wait lets the deadline be checked again while nothing arrives.
            if (::poll(fds.data(), fds.size(), 50) <= 0) {
                continue;
            }
            if (fds[0].revents & POLLIN) {
                clients_.push_back(::accept(listener_, nullptr, nullptr));
                partial_.emplace_back();
            }
            // fds[i] belongs to clients_[i - 1] and partial_[i - 1]. A client accepted just above
            // is not in fds yet and is read from the next round on.
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents & (POLLIN | POLLHUP)) {
                    char buffer[4096];
                    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                    for (ssize_t b = 0; b < got; ++b) {
                        if (buffer[b] == '\0') {
                            // A record may span reads: "ab\0c" and then "d\0" give "ab" and "cd".
                            records_.push_back(partial_[i - 1]);
                            partial_[i - 1].clear();
                        } else {
                            partial_[i - 1] += buffer[b];
                        }
                    }
                }
            }
        }
        return records_;
    }

    // Counts connections accepted during collect(), including those whose client has since closed.
    std::size_t connections() const { return clients_.size(); }

private:
    std::string path_;
    int listener_;
    std::vector<int> clients_;
    std::vector<std::string> partial_;
    std::vector<std::string> records_;
};

} // namespace KestrixTest
