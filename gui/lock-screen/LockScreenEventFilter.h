// Keeps the lock windows over everything: takes the keyboard and pointer
// grabs, makes the windows bypass the window manager, and on every X event
// raises the main window, gives it the focus and restacks the covers under
// it. The root window's substructure events make every top-level window
// that any client maps or raises reach the filter.
//
// On the GUI thread; the window list has its own lock all the same, since
// the filter callback and the screen tracking both touch it.
#pragma once

#include <mutex>
#include <vector>

#include <QAbstractNativeEventFilter>

class QWidget;

namespace LockScreen {

class LockScreenEventFilter : public QAbstractNativeEventFilter {
public:
    // The main window stays the first window of the list for the filter's life.
    explicit LockScreenEventFilter(QWidget& mainWindow);
    LockScreenEventFilter(const LockScreenEventFilter&) = delete;
    LockScreenEventFilter& operator=(const LockScreenEventFilter&) = delete;
    ~LockScreenEventFilter() override;

    void addWindow(QWidget& window);
    void removeWindow(QWidget& window);

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

    // The X ids, main window first.
    std::vector<unsigned long> windows() const;

private:
    mutable std::mutex mutex_;
    std::vector<unsigned long> windows_;
};

} // namespace LockScreen
