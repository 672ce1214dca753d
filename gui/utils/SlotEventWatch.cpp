#include "utils/SlotEventWatch.h"

#include <stdexcept>
#include <utility>

#include "core/CurrentException.h"
#include "core/Logger.h"
#include "pkcs11/Pkcs11Exception.h"
#include "utils/RetryPause.h"

namespace Utils {

namespace {

void logHandledError(const char* text) noexcept
{
    Kestrix::logger().logError(Kestrix::appendExceptionText(text, ": "));
}

} // namespace

SlotEventWatch::SlotEventWatch(std::shared_ptr<vondrel::pkcs11::Pkcs11> library, std::function<void()> onEvent)
    : library_(std::move(library)), onEvent_(std::move(onEvent)),
      thread_([this](std::stop_token stopToken) { run(std::move(stopToken)); })
{
}

SlotEventWatch::~SlotEventWatch()
{
    stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void SlotEventWatch::stop() noexcept
{
    thread_.request_stop();
    try {
        library_->finalize();
    } catch (...) {
        logHandledError("The PKCS#11 library could not be finalised");
    }
}

void SlotEventWatch::run(std::stop_token stopToken) noexcept
{
    try {
        // 50 ms at first, up to about a second.
        Utils::RetryPause retryPause(std::chrono::milliseconds(50), std::chrono::seconds(1));
        while (!stopToken.stop_requested()) {
            try {
                const std::shared_ptr<vondrel::pkcs11::Slot> slot = library_->waitForSlotEvent();
                if (!slot) {
                    throw std::runtime_error("token error");
                }
                retryPause.reset();
                onEvent_();
                continue;
            } catch (const vondrel::pkcs11::CryptokiNotInitializedException&) {
                // The library was finalised: monitoring is over.
                return;
            } catch (const vondrel::pkcs11::GeneralErrorException&) {
                // Some libraries answer so while nothing is inserted: no line.
            } catch (...) {
                logHandledError("Error while monitor tokens");
            }
            // Waiting again at once would spin on a library whose wait keeps
            // failing (or is not supported at all).
            pause(retryPause.next(), stopToken);
        }
    } catch (...) {
        logHandledError("PKCS#11 library monitoring thread terminated.");
    }
}

void SlotEventWatch::pause(std::chrono::milliseconds duration, const std::stop_token& stopToken)
{
    std::unique_lock lock(pauseMutex_);
    pauseWake_.wait_for(lock, stopToken, duration, [] { return false; });
}

} // namespace Utils
