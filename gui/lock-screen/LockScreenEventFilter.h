// Keeps the lock windows over everything: makes them bypass the window
// manager, black from the first frame, and on every X event raises the
// main window, gives it the focus and restacks the covers under it. The
// root window's substructure events make every top-level window that any
// client maps or raises reach the filter; a lock window that another
// client unmaps is mapped again at once, and one it destroys is reported.
//
// On the GUI thread; the window list has its own lock all the same, since
// the filter callback and the screen tracking both touch it.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include <QAbstractNativeEventFilter>

class QWidget;

namespace LockScreen {

class LockScreenEventFilter : public QAbstractNativeEventFilter {
public:
    // The main window stays the first window of the list for the filter's
    // life. The report gets the X id of a lock window that another client
    // destroyed; it is called on the GUI thread, from the filter.
    LockScreenEventFilter(QWidget& mainWindow, std::function<void(unsigned long)> windowDestroyed);
    LockScreenEventFilter(const LockScreenEventFilter&) = delete;
    LockScreenEventFilter& operator=(const LockScreenEventFilter&) = delete;
    ~LockScreenEventFilter() override;

    void addWindow(QWidget& window);
    void removeWindow(QWidget& window);
    // The window's entry takes its new X id (after its native window was made again).
    void replaceWindow(unsigned long oldId, QWidget& window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // The X ids, main window first.
    std::vector<unsigned long> windows() const;

private:
    void prepare(QWidget& window);
    bool isLockWindow(unsigned long id) const;

    std::function<void(unsigned long)> windowDestroyed_;
    mutable std::mutex mutex_;
    std::vector<unsigned long> windows_;
};

} // namespace LockScreen
