// What a blocked C_WaitForSlotEvent sleeps on: changes in the slots directory
// (a test inserting or removing a token, from any process) and the module's
// wake-up signal, which C_Finalize raises.
#pragma once

#include <filesystem>

namespace TestToken {

// An eventfd that, once raised, stays readable until it is closed.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void raise();
    int fd() const { return fd_; }

private:
    int fd_;
};

class SlotWatch {
public:
    explicit SlotWatch(const std::filesystem::path& slotsDir);
    ~SlotWatch();
    SlotWatch(const SlotWatch&) = delete;
    SlotWatch& operator=(const SlotWatch&) = delete;

    // Blocks until the directory changes or the signal is raised. Never
    // throws: a failing poll returns too, and the caller looks again.
    void waitForChange(const WakeSignal& wake) noexcept;

private:
    int fd_;
};

} // namespace TestToken
