/*
 * Keeps a map from screen to cover window and steers the main window by the geometry of one chosen
 * screen. start makes the first assignment and connects Qt's screen signals, so nothing is
 * followed before it has run. A cover is announced through addWindow once it is in the map and
 * through removeWindow before it is deleted, so the hook still gets a live widget.
 */
#include "lock-screen/ScreenCovers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "lock-screen/Shutter.h"

namespace LockScreen {

ScreenCovers::ScreenCovers(QWidget& mainWindow, CoverHooks hooks) : mainWindow_(mainWindow), hooks_(std::move(hooks))
{
}

ScreenCovers::~ScreenCovers()
{
    // Each cover leaves the filter's list before it goes.
    for (auto& [screen, shutter] : covers_) {
        hooks_.removeWindow(*shutter);
    }
}

void ScreenCovers::start()
{
    const QList<QScreen*> screens = hooks_.screens();
    // For an empty list value(0) gives null instead of failing, and the loop below then makes no
    // cover.
    followWithMainWindow(screens.value(0));
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &ScreenCovers::createShutter);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenCovers::onScreenRemoved);
    for (int index = 1; index < screens.size(); ++index) {
        createShutter(screens[index]);
    }
}

void ScreenCovers::followWithMainWindow(QScreen* screen)
{
    // The old screen must stop moving the window before another takes over. On the first call the
    // connection is empty and this does nothing.
    disconnect(mainGeometry_);
    mainScreen_ = screen;
    if (screen == nullptr) {
        return;
    }
    mainWindow_.setGeometry(screen->geometry());
    mainGeometry_ = connect(screen, &QScreen::geometryChanged, &mainWindow_,
                            [this](const QRect& geometry) { mainWindow_.setGeometry(geometry); });
}

void ScreenCovers::createShutter(QScreen* screen)
{
    auto shutter = std::make_unique<Shutter>();
    shutter->setGeometry(screen->geometry());
    shutter->show();
    // With the cover as context object, Qt drops the connection when the cover is deleted, so the
    // captured pointer is not used after that.
    connect(screen, &QScreen::geometryChanged, shutter.get(),
            [cover = shutter.get()](const QRect& geometry) { cover->setGeometry(geometry); });
    const auto [entry, added] = covers_.try_emplace(screen, std::move(shutter));
    if (!added) {
        // The screen has its cover already; the new one goes with the
        // unique pointer.
        return;
    }
    hooks_.addWindow(*entry->second);
}

void ScreenCovers::removeShutter(QScreen* screen)
{
    const auto found = covers_.find(screen);
    if (found == covers_.end()) {
        return;
    }
    hooks_.removeWindow(*found->second);
    covers_.erase(found);
}

void ScreenCovers::onScreenRemoved(QScreen* screen)
{
    const QList<QScreen*> screens = hooks_.screens();
    if (screens.isEmpty()) {
        hooks_.exitLoop(1);
        return;
    }
    removeShutter(screen);
    // With A as main screen and B and C covered, the loss of A leaves B first: the main window
    // moves to B, then B's cover goes, and C keeps its own. Moving first means B is not left bare
    // in between.
    if (screen == mainScreen_) {
        followWithMainWindow(screens.first());
        removeShutter(screens.first());
    }
}

QWidget* ScreenCovers::windowOf(unsigned long id) const
{
    // internalWinId reads the id without creating a native window, as winId would.
    if (static_cast<unsigned long>(mainWindow_.internalWinId()) == id) {
        return &mainWindow_;
    }
    for (const auto& [screen, shutter] : covers_) {
        if (static_cast<unsigned long>(shutter->internalWinId()) == id) {
            return shutter.get();
        }
    }
    return nullptr;
}

Shutter* ScreenCovers::cover(QScreen* screen) const
{
    const auto found = covers_.find(screen);
    return found == covers_.end() ? nullptr : found->second.get();
}

} // namespace LockScreen
