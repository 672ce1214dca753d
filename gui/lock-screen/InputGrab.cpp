#include "lock-screen/InputGrab.h"

#include "core/Logger.h"

// Last: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>

namespace LockScreen {

std::chrono::milliseconds grabRetryPause(std::chrono::steady_clock::duration failingFor) noexcept
{
    return failingFor < kGrabQuietTime ? kGrabRetryPause : kGrabSlowRetryPause;
}

InputGrabs::InputGrabs(Display* display, std::function<void(bool)> keyboardHeldChanged)
    : display_(display), keyboardHeldChanged_(std::move(keyboardHeldChanged))
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &InputGrabs::tryGrabs);
}

void InputGrabs::start()
{
    started_ = std::chrono::steady_clock::now();
    tryGrabs();
}

void InputGrabs::tryGrabs()
{
    const Window root = DefaultRootWindow(display_);
    if (!keyboardHeld_) {
        keyboardHeld_ = XGrabKeyboard(display_, root, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        if (keyboardHeld_) {
            keyboardHeldChanged_(true);
        }
    }
    if (!pointerHeld_) {
        pointerHeld_ = XGrabPointer(display_, root, True, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) ==
                       GrabSuccess;
    }
    XFlush(display_);
    if (keyboardHeld_ && pointerHeld_) {
        return;
    }
    const auto failingFor = std::chrono::steady_clock::now() - started_;
    if (failingFor >= kGrabQuietTime && !failureLogged_) {
        failureLogged_ = true;
        if (!keyboardHeld_) {
            Kestrix::logger().logError("Can't grab keyboard");
        }
        if (!pointerHeld_) {
            Kestrix::logger().logError("Can't grab mouse");
        }
    }
    retry_.start(grabRetryPause(failingFor));
}

} // namespace LockScreen
