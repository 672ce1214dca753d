#include "LogServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "LogFile.h"
#include "LogServerException.h"
#include "core/Constants.h"
#include "core/Format.h"
#include "core/Logger.h"
#include "utils/Command.h"

namespace fs = std::filesystem;

namespace {

// Large reads keep the system calls per record low under load.
constexpr std::size_t kReadSize = 64 * 1024;
constexpr int kIdleMilliseconds = 1000;

std::string systemError() { return std::strerror(errno); }

sockaddr_un socketAddress()
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Kestrix::kLogSocketPath, sizeof address.sun_path - 1);
    return address;
}

// The socket directory may need its SELinux label back after being made
// anew; hosts without the tool simply skip it.
void restoreSocketDirectoryContext()
{
    Utils::CommandOptions options;
    options.errors = Utils::CommandErrors::MergeIntoOutput;
    (void)Utils::runCommand("restorecon", {"-R", kSocketDirectory}, options);
}

} // namespace

void removeSocketFile()
{
    if (fs::exists(fs::symlink_status(Kestrix::kLogSocketPath))) {
        fs::remove(Kestrix::kLogSocketPath);
    }
}

LogServer::LogServer(std::shared_ptr<LogFile> logFile) : logFile_(std::move(logFile)), readBuffer_(kReadSize)
{
    fs::create_directories(kSocketDirectory);
    restoreSocketDirectoryContext();
    removeSocketFile();

    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener_) {
        throw LogServerException("socket(): " + systemError());
    }
    const sockaddr_un address = socketAddress();
    if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const std::string error = systemError();
        listener_.reset();
        throw LogServerException("bind(): " + error);
    }
    if (::listen(listener_.get(), 3) != 0) {
        const std::string error = systemError();
        listener_.reset();
        removeSocketFile();
        throw LogServerException("listen(): " + error);
    }
    // Every local user's programs log here.
    (void)::chmod(Kestrix::kLogSocketPath, 0622);
}

LogServer::~LogServer()
{
    if (listener_) {
        listener_.reset();
        try {
            removeSocketFile();
        } catch (...) {
            // nothing useful to do on the way out
        }
    }
}

void LogServer::pollOnce(const volatile std::sig_atomic_t& running)
{
    std::vector<pollfd> watched;
    while (running) {
        // The listener first, then the clients in their order.
        watched.assign(1, pollfd{listener_.get(), POLLIN, 0});
        for (const Client& client : clients_) {
            watched.push_back(pollfd{client.socket.get(), POLLIN, 0});
        }
        const int ready = ::poll(watched.data(), watched.size(), kIdleMilliseconds);
        if (ready == 0) {
            return;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                throw LogServerInterrupted();
            }
            Kestrix::logger().logError("select error: " + systemError());
            return;
        }
        reportRoomChange();
        passSecond_ = std::time(nullptr);
        // Clients are served in the same pass as a new connection, so that
        // a stream of connections cannot starve them.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < clients_.size(); ++i) {
            if (watched[i + 1].revents != 0 && readClient(clients_[i])) {
                shares_.release(clients_[i].sender.uid);
                continue;
            }
            if (kept != i) {
                clients_[kept] = std::move(clients_[i]);
            }
            ++kept;
        }
        clients_.erase(clients_.begin() + static_cast<std::ptrdiff_t>(kept), clients_.end());
        logFile_->flush(); // the whole lines of this pass in one write
        if ((watched[0].revents & POLLIN) != 0) {
            acceptClient();
        }
    }
}

void LogServer::acceptClient()
{
    Utils::FileDescriptor socket(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket) {
        Kestrix::logger().logError(Kestrix::format("accept error: %1%", systemError()));
        return;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
        Kestrix::logger().logError(Kestrix::format("cannot tell the peer of a connection: %1%", systemError()));
        return;
    }
    const auto admission = shares_.admit(peer.uid);
    if (!admission.admitted) {
        if (admission.reportRefusal) {
            Kestrix::logger().logError(Kestrix::format(
                "uid %1% holds %2% connections, its share; refusing its further connections", peer.uid,
                shares_.share()));
        }
        return; // closed at once
    }
    clients_.push_back(Client{std::move(socket), Sender{peer.uid, peer.pid, runsSuiteProgram(peer.pid)}, {}});
}

bool LogServer::readClient(Client& client)
{
    char* buffer = readBuffer_.data();
    ssize_t got;
    do {
        got = ::read(client.socket.get(), buffer, readBuffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        return true; // an unfinished record goes with the client
    }
    if (got < 0) {
        // Nothing to read after all: the pending bytes stay and the client
        // is read again when ready. Any other error ends the connection,
        // which poll would otherwise report again on every pass.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
    const Sender& sender = client.sender;
    client.records.take(std::string_view(buffer, static_cast<std::size_t>(got)),
                        [this, &sender](std::string_view line) { queueRecord(sender, line); });
    return false;
}

void LogServer::queueRecord(const Sender& sender, std::string_view line)
{
    const auto admission = writeShares_.admit(sender, line.size(), passSecond_);
    if (admission.admitted) {
        (void)logFile_->queueLine(sender, line); // dropped below the reserve, which is reported once
        return;
    }
    if (admission.reportRefusal) {
        Kestrix::logger().logError(Kestrix::format(
            "uid %1% wrote %2% bytes in a second, its share; dropping its further records while it writes more",
            sender.uid, writeShares_.share()));
    }
}

void LogServer::reportRoomChange()
{
    switch (logFile_->refreshRoom()) {
    case LogFile::RoomChange::BelowReserve:
        Kestrix::logger().logError(Kestrix::format(
            "less than %1% bytes free for %2%; writing only the records of root and of the suite's programs "
            "until there is room",
            logFile_->reserve(), Kestrix::kLogFilePath));
        break;
    case LogFile::RoomChange::RoomAgain:
        Kestrix::logger().logError(
            Kestrix::format("room again for %1%; writing every record", Kestrix::kLogFilePath));
        break;
    case LogFile::RoomChange::None:
        break;
    }
}
