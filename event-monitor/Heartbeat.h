// The worker's sign of life to its watchdog: a byte on a socket every 50 ms
// for as long as no module call of the worker (the token search, the
// follow-up of a slot event, a library's start or finalisation) has been
// under way for longer than a short limit. A worker blocked in a module
// call, or stopped as a whole, falls silent, and the watchdog watches the
// token itself and ends the worker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Kestrix {

inline constexpr std::chrono::milliseconds kHeartbeatPeriod{50};
// A module call that takes longer than this counts as hanging.
inline constexpr std::chrono::milliseconds kModuleCallLimit{150};

// What each beat says: the first token search is still to come, or done.
inline constexpr char kBeatStarting = 's';
inline constexpr char kBeatWatching = 'w';

// Set in the forked worker before its work starts: its end of the socket to
// the watchdog. Without one there is no heartbeat.
void setHeartbeatDescriptor(int descriptor) noexcept;

// The first token search is over: from now on the worker watches the token
// (or knows there is none to watch).
void markWatching() noexcept;

// Loading and starting the libraries may take a vendor's module longer.
inline constexpr std::chrono::milliseconds kLibraryStartLimit{10'000};

// A module call under way on this thread, which counts as hanging once it
// has taken longer than its limit; sections may nest (the outermost limit
// holds).
class BusySection {
public:
    explicit BusySection(std::chrono::milliseconds limit = kModuleCallLimit) noexcept;
    ~BusySection();
    BusySection(const BusySection&) = delete;
    BusySection& operator=(const BusySection&) = delete;
};

// The thread that beats, from construction to destruction. Does nothing
// without a descriptor.
class Heartbeat {
public:
    Heartbeat();
    ~Heartbeat();
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;

private:
    void run() noexcept;

    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace Kestrix
