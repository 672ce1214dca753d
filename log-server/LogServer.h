// The collector's socket and its single-threaded select loop.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

inline constexpr const char* kSocketDirectory = "/run/kestrix";

class LogServer {
public:
    // Creates the socket directory, replaces any stale socket and listens.
    explicit LogServer(std::shared_ptr<std::ofstream> logFile);
    ~LogServer();
    LogServer(const LogServer&) = delete;
    LogServer& operator=(const LogServer&) = delete;

    // Serves passes until a second goes by without activity; throws
    // LogServerInterrupted when a signal cuts the wait short.
    void pollOnce();

    // Reads what the client sent and writes every complete record. True
    // when the client has gone and is to be dropped.
    bool readClient(int client);

private:
    void acceptClient();
    void writeRecord(const std::string& record);

    std::shared_ptr<std::ofstream> logFile_;
    int listener_ = -1;
    std::set<int> clients_;
    // Records whose NUL has not arrived yet, per client, so that one slow
    // client never holds up the others.
    std::map<int, std::string> pending_;
};

// Removes whatever is at the socket path.
void removeSocketFile();
