#include "lock-screen/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

namespace LockScreen {

namespace {

std::atomic<int> wakeWriteEnd{-1};
int wakeReadEnd = -1;
// Set while a notifier watches the pipe.
std::atomic<bool> watched{false};

void onStopSignal(int) noexcept
{
    if (!watched.load()) {
        return;
    }
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe wakes the loop all the same.
    [[maybe_unused]] const ssize_t written = ::write(wakeWriteEnd.load(), &byte, 1);
    errno = savedErrno;
}

void drainPipe() noexcept
{
    char bytes[64];
    while (::read(wakeReadEnd, bytes, sizeof bytes) > 0) {
    }
}

class StopNotifier : public QSocketNotifier {
public:
    StopNotifier() : QSocketNotifier(wakeReadEnd, QSocketNotifier::Read)
    {
        drainPipe();
        watched.store(true);
    }
    ~StopNotifier() override { watched.store(false); }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::SockAct) {
            return QSocketNotifier::event(event);
        }
        drainPipe();
        QCoreApplication::exit(1);
        return true;
    }
};

} // namespace

void installStopSignals()
{
    if (wakeReadEnd < 0) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            throw std::system_error(errno, std::generic_category(), "Can't create the signal pipe");
        }
        wakeReadEnd = ends[0];
        wakeWriteEnd.store(ends[1]);
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGINT, SIGQUIT, SIGTERM}) {
        if (::sigaction(number, &action, nullptr) != 0) {
            throw std::system_error(errno, std::generic_category(), "Can't install the signal handler");
        }
    }
}

std::unique_ptr<QSocketNotifier> watchStopSignals()
{
    return std::make_unique<StopNotifier>();
}

} // namespace LockScreen
