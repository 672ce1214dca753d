// The screens of one lock-screen run: the main window on the main screen,
// a black cover on every other one, following screens that come and go.
// When the main screen goes, the main window moves to the first screen left
// and that screen's cover goes; when the last screen goes, the run ends
// with 1. The covers are owned here and go with this object.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include <QList>
#include <QMetaObject>
#include <QObject>

class QScreen;
class QWidget;

namespace LockScreen {

class Shutter;

// What the screen tracking does to the world; the run passes the real
// event filter's list and the application's screens.
struct CoverHooks {
    std::function<void(QWidget&)> addWindow;
    std::function<void(QWidget&)> removeWindow;
    std::function<QList<QScreen*>()> screens;
    // Ends the event loop with the code.
    std::function<void(int)> exitLoop;
};

class ScreenCovers : public QObject {
    Q_OBJECT

public:
    ScreenCovers(QWidget& mainWindow, CoverHooks hooks);
    ~ScreenCovers() override;

    // Puts the main window on the first screen and covers the others;
    // from then on follows the screens.
    void start();

    void createShutter(QScreen* screen);
    void removeShutter(QScreen* screen);
    void onScreenRemoved(QScreen* screen);

    QScreen* mainScreen() const { return mainScreen_; }
    // Null when the screen has no cover.
    Shutter* cover(QScreen* screen) const;
    // The main window or the cover whose native window has the X id; null
    // for any other id.
    QWidget* windowOf(unsigned long id) const;
    std::size_t coverCount() const { return covers_.size(); }

private:
    void followWithMainWindow(QScreen* screen);

    QWidget& mainWindow_;
    CoverHooks hooks_;
    QScreen* mainScreen_ = nullptr;
    QMetaObject::Connection mainGeometry_;
    std::unordered_map<QScreen*, std::unique_ptr<Shutter>> covers_;
};

} // namespace LockScreen
