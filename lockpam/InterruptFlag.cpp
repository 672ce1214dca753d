/*
 * Turns SIGINT into a flag and into the end of a wait. The handler raises the flag,
 * waitUntilReadable looks at it before each ppoll, and nothing here lowers it again, so one SIGINT
 * also ends every later wait. Until the handler is installed, SIGINT keeps the disposition the
 * process started with.
 */
#include "InterruptFlag.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>

#include <atomic>
#include <stdexcept>

namespace LockPam {

namespace {

std::atomic<bool> interruptFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

extern "C" void onInterrupt(int) { interruptFlag.store(true); }

} // namespace

void installInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    if (::sigemptyset(&action.sa_mask) != 0) {
        throw std::runtime_error("sigemptyset failed");
    }
    action.sa_flags = 0;
    if (::sigaction(SIGINT, &action, nullptr) != 0) {
        throw std::runtime_error("sigaction failed");
    }
}

bool interrupted() noexcept { return interruptFlag.load(); }

bool waitUntilReadable(int descriptor)
{
    sigset_t interrupt;
    ::sigemptyset(&interrupt);
    ::sigaddset(&interrupt, SIGINT);
    sigset_t previous;
    if (::sigprocmask(SIG_BLOCK, &interrupt, &previous) != 0) {
        throw std::runtime_error("sigprocmask failed");
    }
    // ppoll puts this mask in force atomically with the wait and restores the blocking one on
    // return, so a SIGINT pending since the flag check ends ppoll at once with EINTR.
    sigset_t duringWait = previous;
    ::sigdelset(&duringWait, SIGINT);
    bool readable = false;
    while (!interrupted()) {
        pollfd watched{descriptor, POLLIN, 0};
        const int ready = ::ppoll(&watched, 1, nullptr, &duringWait);
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            // An error of the wait itself is left to the read to report.
            readable = true;
            break;
        }
    }
    (void)::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return readable;
}

} // namespace LockPam
