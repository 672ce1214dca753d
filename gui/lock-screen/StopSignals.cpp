#include "lock-screen/StopSignals.h"

#include <unistd.h>

#include <atomic>

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include "utils/StopSignalPipe.h"

namespace LockScreen {

namespace {

std::atomic<int> wakeWriteEnd{-1};
int wakeReadEnd = -1;
// Set while a notifier watches the pipe.
std::atomic<bool> watched{false};

void onStopSignal(int) noexcept
{
    if (watched.load()) {
        Utils::wakeStopSignalPipe(wakeWriteEnd.load());
    }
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
    const Utils::StopSignalPipe pipe = Utils::installStopSignalPipe(onStopSignal);
    wakeReadEnd = pipe.readEnd;
    wakeWriteEnd.store(pipe.writeEnd);
}

std::unique_ptr<QSocketNotifier> watchStopSignals()
{
    return std::make_unique<StopNotifier>();
}

} // namespace LockScreen
