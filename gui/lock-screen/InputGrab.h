// The keyboard and pointer grabs of the lock screen. Another client may hold
// a grab for a moment (a menu, a drag), so an answer of AlreadyGrabbed is
// tried again a few times; any other failure is final. A lock screen without
// a grab still goes on, with the failure in the log.
#pragma once

#include <chrono>
#include <functional>

// Xlib's own declaration; Xlib's macros stay out of the Qt code.
typedef struct _XDisplay Display;

namespace LockScreen {

inline constexpr int kGrabAttempts = 6;
inline constexpr std::chrono::milliseconds kGrabRetryPause{100};

// Calls the attempt (an X grab answer) until it answers GrabSuccess, at most kGrabAttempts
// times, pausing after each AlreadyGrabbed; true on success.
bool grabWithRetries(const std::function<int()>& attempt, const std::function<void()>& pause);

// On the default screen's root window; log "Can't grab keyboard" or "Can't
// grab mouse" when no attempt succeeded. The grabs end with the connection.
void grabKeyboard(Display* display);
void grabPointer(Display* display);

} // namespace LockScreen
