/*
 * Turns stop signals into a readable pipe: installStopSignalPipe hands out both ends, and the
 * caller's handler passes the write end to wakeStopSignalPipe.
 */
#include "utils/StopSignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Utils {

StopSignalPipe installStopSignalPipe(void (*handler)(int))
{
    static StopSignalPipe pipe;
    // Later calls keep the same pipe and only install the handler anew. The ends are stored after
    // pipe2 has succeeded, so a failed call can be repeated.
    if (pipe.readEnd < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::system_error(errno, std::generic_category(), "Can't create the stop signal pipe");
        }
        pipe = {ends[0], ends[1]};
    }
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGQUIT, SIGTERM}) {
        if (::sigaction(number, &action, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(), "Can't install the stop signal handler");
        }
    }
    return pipe;
}

void wakeStopSignalPipe(int writeEnd) noexcept
{
    if (writeEnd < 0) {
        return;
    }
    // A handler may interrupt code between a failed call and its look at errno.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace Utils
