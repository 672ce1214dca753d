// The keyboard and pointer grabs of the lock screen, held for the whole
// run. Another client may hold a grab when the lock starts (a menu, a drag,
// or a client that means to keep the keys), so every grab that fails is
// tried again until it holds: every 100 ms for the first seconds, twice a
// second after that, whatever the answer. A grab that still fails after
// the first seconds is logged once. Held grabs are taken again every
// second, which changes nothing unless something of this program (a
// pop-up that closed) gave them back. The grabs are never released; they
// end with the X connection.
#pragma once

#include <chrono>
#include <functional>

#include <QObject>
#include <QTimer>

// Xlib's own declaration; Xlib's macros stay out of the Qt code.
typedef struct _XDisplay Display;

namespace LockScreen {

inline constexpr std::chrono::milliseconds kGrabRetryPause{100};
inline constexpr std::chrono::milliseconds kGrabSlowRetryPause{500};
inline constexpr std::chrono::milliseconds kGrabHoldCheck{1000};
// How long the failures go unlogged.
inline constexpr std::chrono::milliseconds kGrabQuietTime{5000};

// The pause before the next try, after failing for the time given.
std::chrono::milliseconds grabRetryPause(std::chrono::steady_clock::duration failingFor) noexcept;

class InputGrabs : public QObject {
    Q_OBJECT

public:
    // The change is told each time the keyboard grab is taken (true) or
    // found lost (false); it starts out not held. refused is told each
    // time a grab is refused (the supervisor may hold it for the run); its
    // true (let go) makes the grabs tried again at once.
    InputGrabs(Display* display, std::function<void(bool)> keyboardHeldChanged,
               std::function<bool()> refused = {});

    // Tries both grabs now and goes on trying the ones that failed.
    void start();
    // Tries again now (the supervisor let go of them).
    void tryNow();

    bool keyboardHeld() const noexcept { return keyboardHeld_; }
    bool pointerHeld() const noexcept { return pointerHeld_; }

private:
    void tryGrabs();
    void grabOnce();

    Display* display_;
    std::function<void(bool)> keyboardHeldChanged_;
    std::function<bool()> refused_;
    bool keyboardHeld_ = false;
    bool pointerHeld_ = false;
    bool failureLogged_ = false;
    std::chrono::steady_clock::time_point failingSince_;
    QTimer retry_;
};

} // namespace LockScreen
