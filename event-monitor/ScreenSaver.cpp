/*
 * Repeats a lock or unlock request until the state shows that it took effect, giving up silently
 * after about two seconds plus the time the calls take.
 */
#include "ScreenSaver.h"

#include <chrono>
#include <thread>

namespace Kestrix {

namespace {

constexpr int kRounds = 20;
constexpr auto kRound = std::chrono::milliseconds(100);

} // namespace

void ScreenSaver::lockAndWait() const
{
    if (!canControl()) {
        return;
    }
    for (int round = 0; round < kRounds; ++round) {
        lock();
        std::this_thread::sleep_for(kRound);
        if (isActive()) {
            return;
        }
    }
}

void ScreenSaver::unlockAndWait() const
{
    if (!canControl()) {
        return;
    }
    for (int round = 0; round < kRounds; ++round) {
        unlock();
        std::this_thread::sleep_for(kRound);
        // Unknown does not count as unlocked, so the rounds go on.
        if (state() == ScreenSaverState::Inactive) {
            return;
        }
    }
}

} // namespace Kestrix
