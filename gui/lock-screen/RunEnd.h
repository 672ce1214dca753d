// How one lock-screen run ends. The event loop's exit code proves nothing
// (a closed last window, a session manager's "Die" or any quit() give 0),
// so the run's result is this record: unlocked only through the PAM
// driver's finishLogin after the helper's exit 0, stopped by a stop signal
// or the loss of the last screen. Until one of them is set the run goes
// back into its event loop.
#pragma once

namespace LockScreen {

class RunEnd {
public:
    void unlock() noexcept { unlocked_ = true; }
    void stop() noexcept { stopped_ = true; }

    bool unlocked() const noexcept { return unlocked_; }
    bool decided() const noexcept { return unlocked_ || stopped_; }
    // 0 only after the unlock; the stop wins over it.
    int result() const noexcept { return unlocked_ && !stopped_ ? 0 : 1; }

private:
    bool unlocked_ = false;
    bool stopped_ = false;
};

} // namespace LockScreen
