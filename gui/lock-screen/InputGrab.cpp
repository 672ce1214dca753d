#include "lock-screen/InputGrab.h"

#include <X11/Xlib.h>

#include <thread>

#include "core/Logger.h"

namespace LockScreen {

namespace {

void pauseBeforeRetry()
{
    std::this_thread::sleep_for(kGrabRetryPause);
}

} // namespace

bool grabWithRetries(const std::function<int()>& attempt, const std::function<void()>& pause)
{
    for (int count = 0; count < kGrabAttempts; ++count) {
        const int answer = attempt();
        if (answer == GrabSuccess) {
            return true;
        }
        if (answer != AlreadyGrabbed) {
            return false;
        }
        pause();
    }
    return false;
}

void grabKeyboard(Display* display)
{
    const Window root = DefaultRootWindow(display);
    const bool grabbed = grabWithRetries(
        [&] { return XGrabKeyboard(display, root, True, GrabModeAsync, GrabModeAsync, CurrentTime); },
        pauseBeforeRetry);
    if (!grabbed) {
        Kestrix::logger().logError("Can't grab keyboard");
    }
}

void grabPointer(Display* display)
{
    const Window root = DefaultRootWindow(display);
    const bool grabbed = grabWithRetries(
        [&] {
            return XGrabPointer(display, root, True, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
        },
        pauseBeforeRetry);
    if (!grabbed) {
        Kestrix::logger().logError("Can't grab mouse");
    }
}

} // namespace LockScreen
