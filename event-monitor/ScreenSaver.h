// The desktop's screen saver as the lock-state follower reads and drives it.
#pragma once

namespace Kestrix {

enum class ScreenSaverState {
    Active,
    Inactive,
    // The screen saver could not be asked, or gave no answer that says
    // either: nothing may be concluded from it, an unlock least of all.
    Unknown,
};

class ScreenSaver {
public:
    virtual ~ScreenSaver() = default;

    virtual ScreenSaverState state() const = 0;
    bool isActive() const { return state() == ScreenSaverState::Active; }
    // lock() and unlock() do something.
    virtual bool canControl() const = 0;
    // Their outcome is read through state().
    virtual void lock() const = 0;
    virtual void unlock() const = 0;

    // Nothing without control; else asks again every 100 ms, at most 20
    // times, until the screen saver is active (inactive). Reports nothing.
    void lockAndWait() const;
    void unlockAndWait() const;
};

} // namespace Kestrix
