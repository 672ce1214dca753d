#include "StopRequest.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "utils/StopSignalPipe.h"

namespace Kestrix {

namespace {

std::atomic<bool> stopFlag{false};
std::atomic<bool> failureFlag{false};
// Written by the signal handler, so a plain int read once it is set.
std::atomic<int> wakeWriteEnd{-1};
int wakeReadEnd = -1;

std::mutex pauseMutex;
std::condition_variable pauseEnded;

void onStopSignal(int) noexcept
{
    stopEventMonitor();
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
    Utils::wakeStopSignalPipe(wakeWriteEnd.load());
}

void failEventMonitor() noexcept
{
    failureFlag.store(true);
    stopEventMonitor();
}

bool failureRequested() noexcept
{
    return failureFlag.load();
}

void installStopHandlers()
{
    const Utils::StopSignalPipe pipe = Utils::installStopSignalPipe(onStopSignal);
    wakeReadEnd = pipe.readEnd;
    wakeWriteEnd.store(pipe.writeEnd);
    // A stop requested before the pipe existed still has to reach the loop.
    if (stopRequested()) {
        Utils::wakeStopSignalPipe(pipe.writeEnd);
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
