/*
 * Passes small packets between the two ends of a socket pair so that the grabs can change hands.
 * Requests go out through sendPacket, which does not block. Releases come in through readAnswers,
 * reached from the notifier once the event loop runs, or straight from askForGrabs before that.
 * Whichever reads a release uses it up, so only that path reports it. When the peer is gone the
 * descriptor is dropped, and later requests do nothing.
 */
#include "lock-screen/RunLink.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <QSocketNotifier>

namespace LockScreen {

namespace {

void sendPacket(int descriptor, const char* bytes, std::size_t size) noexcept
{
    // The supervisor gone: the run goes on alone.
    while (::send(descriptor, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
}

} // namespace

LinkEnds makeLink()
{
    int ends[2] = {-1, -1};
    // SOCK_SEQPACKET keeps packet bounds: a window packet (5 bytes) and a grab request (1 byte)
    // sent back to back arrive as two reads.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error(std::string("Can't create the run's link: ") + std::strerror(errno));
    }
    return {Utils::FileDescriptor(ends[0]), Utils::FileDescriptor(ends[1])};
}

RunLink::RunLink(int descriptor, std::function<void()> released)
    : descriptor_(descriptor), released_(std::move(released))
{
    if (descriptor_) {
        notifier_ = std::make_unique<QSocketNotifier>(descriptor_.get(), QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
            if (readAnswers()) {
                released_();
            }
        });
    }
}

RunLink::~RunLink() = default;

void RunLink::announceWindow(unsigned long mainWindow) noexcept
{
    if (!descriptor_) {
        return;
    }
    char packet[1 + sizeof(std::uint32_t)] = {kLinkWindow};
    const auto id = static_cast<std::uint32_t>(mainWindow);
    std::memcpy(packet + 1, &id, sizeof id);
    sendPacket(descriptor_.get(), packet, sizeof packet);
}

bool RunLink::askForGrabs() noexcept
{
    if (!descriptor_) {
        return false;
    }
    sendPacket(descriptor_.get(), &kLinkGrabAsked, 1);
    pollfd watched{descriptor_.get(), POLLIN, 0};
    while (::poll(&watched, 1, kAnswerWaitMs) < 0 && errno == EINTR) {
    }
    return (watched.revents & POLLIN) != 0 && readAnswers();
}

bool RunLink::readAnswers() noexcept
{
    char packet[8];
    bool released = false;
    for (;;) {
        const ssize_t got = ::recv(descriptor_.get(), packet, sizeof packet, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // No supervisor any more: the run's own retries go on.
            notifier_->setEnabled(false);
            // Closed only after the notifier is off, which would otherwise watch a number that
            // another open may reuse.
            descriptor_.reset();
            break;
        }
        if (got < 0) {
            break;
        }
        // Sticky across the drain: a release followed by the peer's close still returns true.
        released = released || packet[0] == kLinkReleased;
    }
    return released;
}

} // namespace LockScreen
