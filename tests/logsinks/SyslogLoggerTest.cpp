// Runs inside the test sandbox, as root: it gives itself a private /dev
// with a syslog socket of its own and reads what the sink sends there.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Shell.h"
#include "logsinks/SyslogLogger.h"

namespace {

// A datagram socket at /dev/log in a private /dev.
class SyslogDaemon {
public:
    // The order matters: first a mount namespace of its own, then private propagation, and only
    // then the tmpfs over /dev, so that the mount does not spread to the host. If a step fails,
    // fd_ stays -1 and ready() tells the test.
    SyslogDaemon()
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("kestrix-dev", "/dev", "tmpfs", 0, "mode=0755") != 0) {
            return;
        }
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // Two seconds at most: a message that never comes makes receive() return an empty string
        // instead of blocking the test.
        timeval timeout{2, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~SyslogDaemon()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool ready() const { return fd_ >= 0; }

    // One call takes one datagram, thus one message; a time-out or an error gives an empty string.
    std::string receive() const
    {
        char buffer[2048];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

private:
    int fd_ = -1;
};

// "<priority>timestamp ident: message" with the priority of facility|level.
void expectMessage(const std::string& datagram, int priority, const std::string& ident, const std::string& text)
{
    // rfind with position 0 tests for a prefix. For LOG_DAEMON | LOG_ERR that is 24 | 3, so
    // "<27>".
    EXPECT_EQ(datagram.rfind("<" + std::to_string(priority) + ">", 0), 0u) << datagram;
    EXPECT_NE(datagram.find(" " + ident + ": " + text), std::string::npos) << datagram;
    EXPECT_EQ(datagram.find("INFO:"), std::string::npos) << datagram;
}

} // namespace

TEST(SyslogLogger, BareMessagesAtTheOperationsPriority)
{
    // Must precede the daemon, whose constructor mounts over /dev.
    KESTRIX_REQUIRE_ROOT();
    KESTRIX_REQUIRE_SANDBOX();
    const SyslogDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    {
        std::string ident = "fly-dm-greeter";
        Kestrix::SyslogLogger sink(ident, LOG_DAEMON);
        // openlog() keeps the pointer it is given, so the sink needs a name that does not depend
        // on the caller's string.
        ident.assign("changed-after-opening");
        sink.debug("d");
        expectMessage(daemon.receive(), LOG_DAEMON | LOG_DEBUG, "fly-dm-greeter", "d");
        sink.info("token inserted");
        expectMessage(daemon.receive(), LOG_DAEMON | LOG_INFO, "fly-dm-greeter", "token inserted");
        // The text must arrive unchanged, which it does only if it is passed as an argument and
        // not as the format.
        sink.error("%s %n");
        expectMessage(daemon.receive(), LOG_DAEMON | LOG_ERR, "fly-dm-greeter", "%s %n");
    }
}

TEST(SyslogLogger, RunsWithoutASyslogSocket)
{
    Kestrix::SyslogLogger sink("kestrix-test", LOG_USER);
    EXPECT_NO_THROW(sink.info("nobody listens"));
}
