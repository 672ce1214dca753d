/*
 * Holds a list of X window ids, main window first, and restores their stacking and the focus each
 * time Qt passes in an xcb event. Windows join the list after a shared preparation step that sets
 * their flags and X attributes. The constructor selects child events on the root window, which
 * brings other clients' windows to the filter. One mutex guards the list, and a destroyed window
 * is reported only after its release.
 */
#include "lock-screen/LockScreenEventFilter.h"

#include <algorithm>
#include <type_traits>

#include <QByteArray>
#include <QWidget>
#include <QX11Info>

// Last: Xlib's macros would clash with Qt's names.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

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

LockScreenEventFilter::LockScreenEventFilter(QWidget& mainWindow, std::function<void(unsigned long)> windowDestroyed)
    : windowDestroyed_(std::move(windowDestroyed))
{
    addWindow(mainWindow);

    const Window root = DefaultRootWindow(display());
    XWindowAttributes attributes{};
    XGetWindowAttributes(display(), root, &attributes);
    // XSelectInput replaces this connection's whole mask on the root window, so the mask already
    // there is read and kept; otherwise events selected earlier would stop arriving.
    XSelectInput(display(), root, attributes.your_event_mask | SubstructureNotifyMask);
}

LockScreenEventFilter::~LockScreenEventFilter() = default;

// Callers hold mutex_ and read winId() afterwards, since new flags can give the widget a new
// native window.
void LockScreenEventFilter::prepare(QWidget& window)
{
    if (window.windowFlags() != kLockWindowFlags) {
        // New flags hide a shown window.
        const bool shown = window.isVisible();
        window.setWindowFlags(kLockWindowFlags);
        if (shown) {
            window.show();
        }
    }
    // Black from the server's side: nothing of the desktop shows before
    // the first paint.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display(), DefaultScreen(display()));
    XChangeWindowAttributes(display(), static_cast<Window>(window.winId()), CWOverrideRedirect | CWBackPixel,
                            &attributes);
}

void LockScreenEventFilter::addWindow(QWidget& window)
{
    const std::lock_guard lock(mutex_);
    prepare(window);
    windows_.push_back(static_cast<Window>(window.winId()));
}

void LockScreenEventFilter::removeWindow(QWidget& window)
{
    const std::lock_guard lock(mutex_);
    const auto id = static_cast<unsigned long>(window.winId());
    windows_.erase(std::remove(windows_.begin(), windows_.end(), id), windows_.end());
}

void LockScreenEventFilter::replaceWindow(unsigned long oldId, QWidget& window)
{
    const std::lock_guard lock(mutex_);
    prepare(window);
    // Replacing in place keeps the order, so the main window's entry stays first; an oldId that is
    // not listed adds nothing.
    std::replace(windows_.begin(), windows_.end(), oldId, static_cast<unsigned long>(window.winId()));
}

// Takes no lock itself: the caller must hold mutex_.
bool LockScreenEventFilter::isLockWindow(unsigned long id) const
{
    return std::find(windows_.begin(), windows_.end(), id) != windows_.end();
}

bool LockScreenEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    unsigned long destroyed = 0;
    {
        const std::lock_guard lock(mutex_);
        // The top bit marks events made with SendEvent; with it masked off, 0x92 and 0x12 both
        // match XCB_UNMAP_NOTIFY (18).
        switch (event->response_type & ~0x80) {
        case XCB_UNMAP_NOTIFY: {
            const Window window = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
            if (isLockWindow(window)) {
                XMapWindow(display(), window);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const Window window = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
            if (isLockWindow(window)) {
                destroyed = window;
            }
            break;
        }
        default:
            break;
        }
        XRaiseWindow(display(), windows_.front());
        XSetInputFocus(display(), windows_.front(), RevertToPointerRoot, CurrentTime);
        // The first id keeps its place and the others go below it in list order, so the main
        // window has to be raised before this.
        XRestackWindows(display(), windows_.data(), static_cast<int>(windows_.size()));
        XFlush(display());
    }
    // mutex_ is free again here, so the callback may call replaceWindow(), which would otherwise
    // deadlock.
    if (destroyed != 0 && windowDestroyed_) {
        windowDestroyed_(destroyed);
    }
    return false;
}

std::vector<unsigned long> LockScreenEventFilter::windows() const
{
    const std::lock_guard lock(mutex_);
    return windows_;
}

} // namespace LockScreen
