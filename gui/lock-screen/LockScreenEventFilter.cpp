#include "lock-screen/LockScreenEventFilter.h"

#include <algorithm>
#include <type_traits>

#include <QByteArray>
#include <QWidget>
#include <QX11Info>

#include "lock-screen/InputGrab.h"

// Last: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>

namespace LockScreen {

namespace {

const Qt::WindowFlags kLockWindowFlags =
    Qt::Window | Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

Display* display()
{
    return QX11Info::display();
}

static_assert(std::is_same_v<Window, unsigned long>, "the window list holds X ids as they are");

} // namespace

LockScreenEventFilter::LockScreenEventFilter(QWidget& mainWindow)
{
    grabKeyboard(display());
    grabPointer(display());
    addWindow(mainWindow);

    const Window root = DefaultRootWindow(display());
    XWindowAttributes attributes{};
    XGetWindowAttributes(display(), root, &attributes);
    XSelectInput(display(), root, attributes.your_event_mask | SubstructureNotifyMask);

    XMapRaised(display(), static_cast<Window>(mainWindow.winId()));
    XSync(display(), False);
}

LockScreenEventFilter::~LockScreenEventFilter() = default;

void LockScreenEventFilter::addWindow(QWidget& window)
{
    const std::lock_guard lock(mutex_);
    if (window.windowFlags() != kLockWindowFlags) {
        // New flags hide a shown window.
        const bool shown = window.isVisible();
        window.setWindowFlags(kLockWindowFlags);
        if (shown) {
            window.show();
        }
    }
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const auto id = static_cast<Window>(window.winId());
    XChangeWindowAttributes(display(), id, CWOverrideRedirect, &attributes);
    windows_.push_back(id);
}

void LockScreenEventFilter::removeWindow(QWidget& window)
{
    const std::lock_guard lock(mutex_);
    const auto id = static_cast<unsigned long>(window.winId());
    windows_.erase(std::remove(windows_.begin(), windows_.end(), id), windows_.end());
}

bool LockScreenEventFilter::nativeEventFilter(const QByteArray& eventType, void*, long*)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const std::lock_guard lock(mutex_);
    XRaiseWindow(display(), windows_.front());
    XSetInputFocus(display(), windows_.front(), RevertToPointerRoot, CurrentTime);
    XRestackWindows(display(), windows_.data(), static_cast<int>(windows_.size()));
    XFlush(display());
    return false;
}

std::vector<unsigned long> LockScreenEventFilter::windows() const
{
    const std::lock_guard lock(mutex_);
    return windows_;
}

} // namespace LockScreen
