#include "Heartbeat.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>

namespace Kestrix {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> heartbeatDescriptor{-1};
std::atomic<bool> watching{false};

// One entry per thread that has entered a section: the end of its
// outermost section's limit in steady-clock ticks, 0 while none is under
// way. The worker has a thread per library and a few more.
constexpr std::size_t kMaxThreads = 256;
std::array<std::atomic<std::int64_t>, kMaxThreads> busyUntil{};
std::atomic<std::size_t> threadsSeen{0};

struct ThreadEntry {
    // Threads beyond the table are not watched; none of the worker's are.
    std::size_t index = threadsSeen.fetch_add(1);
    int depth = 0;
};
thread_local ThreadEntry entry;

std::int64_t nowTicks() noexcept
{
    // Never 0, which means idle.
    return Clock::now().time_since_epoch().count() | 1;
}

bool anyCallTooLong() noexcept
{
    const std::int64_t now = nowTicks();
    const std::size_t seen = std::min(threadsSeen.load(), kMaxThreads);
    for (std::size_t index = 0; index < seen; ++index) {
        const std::int64_t until = busyUntil[index].load();
        if (until != 0 && now > until) {
            return true;
        }
    }
    return false;
}

} // namespace

void setHeartbeatDescriptor(int descriptor) noexcept
{
    heartbeatDescriptor.store(descriptor);
}

void markWatching() noexcept
{
    watching.store(true);
}

BusySection::BusySection(std::chrono::milliseconds limit) noexcept
{
    if (entry.index < kMaxThreads && entry.depth++ == 0) {
        busyUntil[entry.index].store(nowTicks() + std::chrono::duration_cast<Clock::duration>(limit).count());
    }
}

BusySection::~BusySection()
{
    if (entry.index < kMaxThreads && --entry.depth == 0) {
        busyUntil[entry.index].store(0);
    }
}

Heartbeat::Heartbeat()
{
    if (heartbeatDescriptor.load() >= 0) {
        thread_ = std::thread(&Heartbeat::run, this);
    }
}

Heartbeat::~Heartbeat()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    thread_.join();
}

void Heartbeat::run() noexcept
{
    std::unique_lock lock(mutex_);
    while (!stopped_.wait_for(lock, kHeartbeatPeriod, [this] { return stopping_; })) {
        if (anyCallTooLong()) {
            continue;
        }
        const char beat = watching.load() ? kBeatWatching : kBeatStarting;
        // A watchdog that is gone or slow to read loses beats, nothing more.
        ::send(heartbeatDescriptor.load(), &beat, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
}

} // namespace Kestrix
