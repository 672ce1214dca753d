#include "LogServer.h"

#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "LogFile.h"
#include "LogServerException.h"
#include "RecordText.h"
#include "core/Constants.h"
#include "core/Format.h"
#include "core/Logger.h"
#include "utils/Command.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadSize = 1024;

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

LogServer::LogServer(std::shared_ptr<LogFile> logFile) : logFile_(std::move(logFile))
{
    fs::create_directories(kSocketDirectory);
    restoreSocketDirectoryContext();
    removeSocketFile();

    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        throw LogServerException("socket(): " + systemError());
    }
    const sockaddr_un address = socketAddress();
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const std::string error = systemError();
        ::close(listener_);
        listener_ = -1;
        throw LogServerException("bind(): " + error);
    }
    if (::listen(listener_, 3) != 0) {
        const std::string error = systemError();
        ::close(listener_);
        listener_ = -1;
        removeSocketFile();
        throw LogServerException("listen(): " + error);
    }
    // Every local user's programs log here.
    (void)::chmod(Kestrix::kLogSocketPath, 0622);
}

LogServer::~LogServer()
{
    if (listener_ >= 0) {
        ::close(listener_);
        try {
            removeSocketFile();
        } catch (...) {
            // nothing useful to do on the way out
        }
    }
    for (int client : clients_) {
        ::close(client);
    }
}

void LogServer::pollOnce(const volatile std::sig_atomic_t& running)
{
    while (running) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        int highest = listener_;
        for (int client : clients_) {
            if (client > 0) {
                FD_SET(client, &readable);
                highest = std::max(highest, client);
            }
        }
        timeval timeout{1, 0};
        const int ready = ::select(highest + 1, &readable, nullptr, nullptr, &timeout);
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
        if (FD_ISSET(listener_, &readable)) {
            acceptClient();
            continue;
        }
        std::vector<int> gone;
        for (int client : clients_) {
            if (client > 0 && FD_ISSET(client, &readable) && readClient(client)) {
                gone.push_back(client);
            }
        }
        for (int client : gone) {
            ::close(client);
            clients_.erase(client);
            pending_.erase(client);
        }
    }
}

void LogServer::acceptClient()
{
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        Kestrix::logger().logError(Kestrix::format("accept error: %1%", systemError()));
        return;
    }
    if (client >= FD_SETSIZE) {
        // select cannot watch it; refusing is better than memory corruption.
        ::close(client);
        return;
    }
    clients_.insert(client);
}

void LogServer::writeRecord(const std::string& record)
{
    logFile_->writeLine(printableRecord(record));
}

void LogServer::takeBytes(PendingRecord& pending, const char* data, std::size_t size)
{
    if (pending.cut) {
        return;
    }
    const std::size_t room = kMaxRecordSize - pending.bytes.size();
    if (size <= room) {
        pending.bytes.append(data, size);
        return;
    }
    pending.bytes.append(data, room);
    pending.bytes.append(kCutMark);
    writeRecord(pending.bytes);
    pending.bytes.clear();
    pending.cut = true;
}

bool LogServer::readClient(int client)
{
    char buffer[kReadSize];
    ssize_t got;
    do {
        got = ::read(client, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got == 0) {
        return true; // an unfinished record goes with the client
    }
    if (got < 0) {
        return false; // the pending bytes stay; the client is read again when ready
    }
    PendingRecord& pending = pending_[client];
    const char* position = buffer;
    const char* end = buffer + got;
    while (position < end) {
        const char* nul = static_cast<const char*>(std::memchr(position, '\0', static_cast<std::size_t>(end - position)));
        if (nul == nullptr) {
            takeBytes(pending, position, static_cast<std::size_t>(end - position));
            break;
        }
        takeBytes(pending, position, static_cast<std::size_t>(nul - position));
        if (!pending.cut) {
            writeRecord(pending.bytes);
        }
        pending = PendingRecord{};
        position = nul + 1;
    }
    return false;
}
