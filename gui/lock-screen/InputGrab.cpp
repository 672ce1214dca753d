/*
 * Asks the X server for both grabs on the root window and, after each attempt, sets a single-shot
 * timer for the next, so the cycle that start() begins keeps itself going. tryNow() cuts the
 * current pause short.
 */
#include "lock-screen/InputGrab.h"

#include "core/Logger.h"

// Last: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>

namespace LockScreen {

std::chrono::milliseconds grabRetryPause(std::chrono::steady_clock::duration failingFor) noexcept
{
    // After 4.9 seconds of failing the pause is still 100 ms; from exactly 5 seconds on it is 500
    // ms.
    return failingFor < kGrabQuietTime ? kGrabRetryPause : kGrabSlowRetryPause;
}

InputGrabs::InputGrabs(Display* display, std::function<void(bool)> keyboardHeldChanged, std::function<bool()> refused)
    : display_(display), keyboardHeldChanged_(std::move(keyboardHeldChanged)), refused_(std::move(refused))
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &InputGrabs::tryGrabs);
}

void InputGrabs::start()
{
    failingSince_ = std::chrono::steady_clock::now();
    tryGrabs();
}

void InputGrabs::tryNow()
{
    retry_.stop();
    tryGrabs();
}

void InputGrabs::grabOnce()
{
    const Window root = DefaultRootWindow(display_);
    // Taken again also while held, which changes nothing then: a pop-up
    // that closes gives the connection's grabs back to the server, the
    // lock's with its own.
    const bool keyboard = XGrabKeyboard(display_, root, True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    pointerHeld_ =
        XGrabPointer(display_, root, True, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    XFlush(display_);
    // The flag is set before the call, so a callback that asks keyboardHeld() gets the new state.
    if (keyboard != keyboardHeld_) {
        keyboardHeld_ = keyboard;
        keyboardHeldChanged_(keyboard);
    }
}

void InputGrabs::tryGrabs()
{
    grabOnce();
    if ((!keyboardHeld_ || !pointerHeld_) && refused_ && refused_()) {
        grabOnce();
    }
    const auto now = std::chrono::steady_clock::now();
    if (keyboardHeld_ && pointerHeld_) {
        // Moved on at each check that finds both held, so a later loss starts again with the short
        // pauses.
        failingSince_ = now;
        retry_.start(kGrabHoldCheck);
        return;
    }
    // failureLogged_ stays set, so a later spell of failures is not logged again.
    if (now - failingSince_ >= kGrabQuietTime && !failureLogged_) {
        failureLogged_ = true;
        if (!keyboardHeld_) {
            Kestrix::logger().logError("Can't grab keyboard");
        }
        if (!pointerHeld_) {
            Kestrix::logger().logError("Can't grab mouse");
        }
    }
    retry_.start(grabRetryPause(now - failingSince_));
}

} // namespace LockScreen
