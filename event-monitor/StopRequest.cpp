#include "StopRequest.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace Kestrix {

namespace {

std::atomic<bool> stopFlag{false};
// Written by the signal handler, so a plain int read once it is set.
std::atomic<int> wakeWriteEnd{-1};
int wakeReadEnd = -1;

std::mutex pauseMutex;
std::condition_variable pauseEnded;

void onStopSignal(int) noexcept
{
    const int savedErrno = errno;
    stopEventMonitor();
    errno = savedErrno;
}

} // namespace

bool stopRequested() noexcept
{
    return stopFlag.load();
}

void stopEventMonitor() noexcept
{
    if (stopFlag.exchange(true)) {
        return;
    }
    const int fd = wakeWriteEnd.load();
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already wakes the reader; nothing to do on failure.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}

void installStopHandlers()
{
    if (wakeReadEnd < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::system_error(errno, std::generic_category(), "Can't create the stop pipe");
        }
        wakeReadEnd = ends[0];
        wakeWriteEnd.store(ends[1]);
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGQUIT, SIGTERM}) {
        if (::sigaction(number, &action, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(), "Can't install the stop handler");
        }
    }
    // A stop requested before the pipe existed still has to reach the loop.
    if (stopRequested()) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeWriteEnd.load(), &byte, 1);
    }
}

int stopWakeDescriptor() noexcept
{
    return wakeReadEnd;
}

bool pauseUnlessStopped(std::chrono::milliseconds duration)
{
    std::unique_lock lock(pauseMutex);
    return pauseEnded.wait_for(lock, duration, [] { return stopRequested(); });
}

void wakePausedThreads() noexcept
{
    {
        // Taken so that a thread between its check and its wait cannot miss it.
        std::lock_guard lock(pauseMutex);
    }
    pauseEnded.notify_all();
}

} // namespace Kestrix
