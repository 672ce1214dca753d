#include "testtoken/module/SlotWatch.h"

#include <cerrno>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace TestToken {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeSignal::~WakeSignal()
{
    ::close(fd_);
}

void WakeSignal::raise()
{
    const std::uint64_t one = 1;
    // Only fails when the counter would overflow, and then it is raised already.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
}

SlotWatch::SlotWatch(const std::filesystem::path& slotsDir)
    : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "inotify_init1");
    const auto events = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_DELETE_SELF;
    if (::inotify_add_watch(fd_, slotsDir.c_str(), events) < 0) {
        const int error = errno;
        ::close(fd_);
        throw std::system_error(error, std::generic_category(), "inotify_add_watch " + slotsDir.string());
    }
}

SlotWatch::~SlotWatch()
{
    ::close(fd_);
}

void SlotWatch::waitForChange(const WakeSignal& wake) noexcept
{
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
        // Not to spin should the poll keep failing.
        if (errno != EINTR)
            ::usleep(10000);
        return;
    }
    // Drain the queued events: the caller reads the slots afresh anyway.
    alignas(inotify_event) char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
}

} // namespace TestToken
