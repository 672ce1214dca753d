#include "InterruptFlag.h"

#include <signal.h>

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

} // namespace LockPam
