// A private network namespace for the test program, with a name server of
// its own: dnsmasq on 127.0.0.1 answering the service records the test
// gives, and the sandbox's /etc/resolv.conf pointing at it. Needs the
// sandbox (its /etc is an overlay) and root.
#pragma once

#include <sched.h>
#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SandboxSystem.h"

namespace KestrixTest {

struct SrvRecord {
    std::string name;   // "_ldap._tcp.example.org"
    std::string target; // "dc1.example.org"
    int port = 0;
    int priority = 0;
};

// Moves the whole process into a new network namespace whose loopback is
// up; false when that cannot be done here.
inline bool enterPrivateNetwork()
{
    return ::unshare(CLONE_NEWNET) == 0 && std::system("ip link set lo up") == 0;
}

class PrivateDns {
public:
    // Starts dnsmasq in the current network namespace; running() tells
    // whether it listens.
    explicit PrivateDns(const std::vector<SrvRecord>& records)
    {
        writeText("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
        std::string command = std::string("dnsmasq --no-resolv --no-hosts --listen-address=127.0.0.1"
                                          " --bind-interfaces --port=53 --user=root --pid-file=")
                              + kPidFile;
        for (const auto& record : records) {
            command += " --srv-host=" + record.name + "," + record.target + "," + std::to_string(record.port) + ","
                       + std::to_string(record.priority) + ",100";
        }
        running_ = std::system(command.c_str()) == 0;
    }
    PrivateDns(const PrivateDns&) = delete;
    PrivateDns& operator=(const PrivateDns&) = delete;
    ~PrivateDns()
    {
        std::ifstream pidFile(kPidFile);
        pid_t pid = 0;
        if (running_ && pidFile >> pid && pid > 0) {
            ::kill(pid, SIGTERM);
        }
    }

    bool running() const { return running_; }

private:
    static constexpr const char* kPidFile = "/run/kestrix-test-private-dns.pid";
    bool running_ = false;
};

} // namespace KestrixTest
