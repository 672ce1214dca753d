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

// Kept in the pipe also before the event loop runs: a stop that comes
// while the run starts (the supervisor stopping a run it no longer needs)
// ends it as soon as its loop runs.
void onStopSignal(int) noexcept
{
    Utils::wakeStopSignalPipe(wakeWriteEnd.load());
}

void drainPipe() noexcept
{
    char bytes[64];
    while (::read(wakeReadEnd, bytes, sizeof bytes) > 0) {
    }
}

class StopNotifier : public QSocketNotifier {
public:
    explicit StopNotifier(std::function<void()> stop)
        : QSocketNotifier(wakeReadEnd, QSocketNotifier::Read), stop_(std::move(stop))
    {
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::SockAct) {
            return QSocketNotifier::event(event);
        }
        drainPipe();
        stop_();
        QCoreApplication::exit(1);
        return true;
    }

private:
    std::function<void()> stop_;
};

} // namespace

void installStopSignals()
{
    const Utils::StopSignalPipe pipe = Utils::installStopSignalPipe(onStopSignal);
    wakeReadEnd = pipe.readEnd;
    wakeWriteEnd.store(pipe.writeEnd);
}

std::unique_ptr<QSocketNotifier> watchStopSignals(std::function<void()> stop)
{
    return std::make_unique<StopNotifier>(std::move(stop));
}

} // namespace LockScreen
