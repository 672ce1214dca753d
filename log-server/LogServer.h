// The collector's socket and its single-threaded select loop.
#pragma once

#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>

class LogFile;

inline constexpr const char* kSocketDirectory = "/run/kestrix";

class LogServer {
public:
    // Creates the socket directory, replaces any stale socket and listens.
    explicit LogServer(std::shared_ptr<LogFile> logFile);
    ~LogServer();
    LogServer(const LogServer&) = delete;
    LogServer& operator=(const LogServer&) = delete;

    // Serves passes until a second goes by without activity or, after any
    // pass, the running flag has been cleared; throws LogServerInterrupted
    // when a signal cuts the wait short.
    void pollOnce(const volatile std::sig_atomic_t& running);

    // Reads what the client sent and writes every complete record. True
    // when the client has gone and is to be dropped.
    bool readClient(int client);

private:
    // A record whose NUL has not arrived yet. Kept per client, so that one
    // slow client never holds up the others; once cut, the rest of the
    // record is dropped up to its NUL.
    struct PendingRecord {
        std::string bytes;
        bool cut = false;
    };

    void acceptClient();
    void writeRecord(const std::string& record);
    void takeBytes(PendingRecord& pending, const char* data, std::size_t size);

    std::shared_ptr<LogFile> logFile_;
    int listener_ = -1;
    std::set<int> clients_;
    std::map<int, PendingRecord> pending_;
};

// Removes whatever is at the socket path.
void removeSocketFile();
