// The collector's socket and its single-threaded poll loop.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <ctime>
#include <string_view>
#include <memory>
#include <vector>

#include "ConnectionShares.h"
#include "RecordAssembler.h"
#include "Sender.h"
#include "WriteShares.h"
#include "utils/FileDescriptor.h"

class LogFile;

inline constexpr const char* kSocketDirectory = "/run/kestrix";
// Connections one user other than root may hold at once.
inline constexpr std::size_t kConnectionsPerUser = 64;
// Bytes of log lines one user other than root may have written per second,
// from the suite's programs and from its others each.
inline constexpr std::size_t kBytesPerUserSecond = 512 * 1024;

class LogServer {
public:
    // Creates the socket directory, replaces any stale socket and listens.
    explicit LogServer(std::shared_ptr<LogFile> logFile);
    ~LogServer();
    LogServer(const LogServer&) = delete;
    LogServer& operator=(const LogServer&) = delete;

    // Serves passes until a second goes by without activity or, after any
    // pass, the running flag has been cleared; throws LogServerInterrupted
    // when a signal cuts the wait short. Each pass reads every client that
    // has sent something and takes one new connection.
    void pollOnce(const volatile std::sig_atomic_t& running);

private:
    struct Client {
        Utils::FileDescriptor socket;
        Sender sender;
        RecordAssembler records;
    };

    void acceptClient();
    // Reads what the client sent and writes every complete record. True
    // when the client has gone and is to be dropped.
    bool readClient(Client& client);
    // The record's line, when its sender is within its share and the log
    // has room for it.
    void queueRecord(const Sender& sender, std::string_view line);
    void reportRoomChange();

    std::shared_ptr<LogFile> logFile_;
    Utils::FileDescriptor listener_;
    std::vector<Client> clients_;
    std::vector<char> readBuffer_;
    ConnectionShares shares_{kConnectionsPerUser};
    WriteShares writeShares_{kBytesPerUserSecond};
    std::time_t passSecond_ = 0;
};

// Removes whatever is at the socket path.
void removeSocketFile();
