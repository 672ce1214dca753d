#include "lock-screen/InheritedState.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace LockScreen {

namespace {

void resetSignals() noexcept
{
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    ::sigemptyset(&byDefault.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP) {
            // The C library's own signals refuse it; that is fine.
            (void)::sigaction(number, &byDefault, nullptr);
        }
    }
}

void openWhereClosed(int descriptor, int mode) noexcept
{
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
        return;
    }
    // The lowest free number, which is this one while the start is single-threaded.
    const int opened = ::open("/dev/null", mode);
    if (opened >= 0 && opened != descriptor) {
        (void)::dup2(opened, descriptor);
        ::close(opened);
    }
}

} // namespace

void resetInheritedState() noexcept
{
    resetSignals();
    openWhereClosed(STDIN_FILENO, O_RDONLY);
    openWhereClosed(STDOUT_FILENO, O_WRONLY);
    openWhereClosed(STDERR_FILENO, O_WRONLY);
}

} // namespace LockScreen
