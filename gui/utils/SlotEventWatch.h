// One thread blocked in the slot-event wait of one PKCS#11 library, which
// reports every event through a callback (called on that thread).
//
// The watch keeps the library loaded for as long as its thread may be in
// it. The thread leaves the wait when the library is finalised; stop()
// finalises it and also cuts short the pause after a failed wait, and the
// destructor then joins the thread before it lets go of the library.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "pkcs11/Pkcs11.h"

namespace Utils {

class SlotEventWatch {
public:
    SlotEventWatch(std::shared_ptr<vondrel::pkcs11::Pkcs11> library, std::function<void()> onEvent);
    // Stops, joins, then releases the library.
    ~SlotEventWatch();

    SlotEventWatch(const SlotEventWatch&) = delete;
    SlotEventWatch& operator=(const SlotEventWatch&) = delete;

    // Asks the thread to end and finalises the library, which wakes a
    // waiting thread; returns at once.
    void stop() noexcept;

private:
    void run(std::stop_token stopToken) noexcept;
    void pause(std::chrono::milliseconds duration, const std::stop_token& stopToken);

    std::shared_ptr<vondrel::pkcs11::Pkcs11> library_;
    std::function<void()> onEvent_;
    std::mutex pauseMutex_;
    std::condition_variable_any pauseWake_;
    // Last: the thread starts once everything above exists.
    std::jthread thread_;
};

} // namespace Utils
