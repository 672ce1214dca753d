// The covers' bookkeeping of a lock-screen run's screens, on the one screen
// that Qt's offscreen platform has, with the screen list in the test's hand.
#include <memory>
#include <vector>

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include "lock-screen/ScreenCovers.h"
#include "lock-screen/Shutter.h"

namespace {

class Covers : public ::testing::Test {
protected:
    QScreen* screen() const { return QGuiApplication::primaryScreen(); }

    QWidget mainWindow_;
    QList<QWidget*> list_;
    QList<QScreen*> screens_{QGuiApplication::primaryScreen()};
    std::vector<int> exitCodes_;
};

TEST_F(Covers, OneCoverPerOtherScreenAndTheMainWindowFollowsTheMainScreen)
{
    auto covers = std::make_unique<LockScreen::ScreenCovers>(
        mainWindow_, LockScreen::CoverHooks{[this](QWidget& window) { list_.push_back(&window); },
                                            [this](QWidget& window) { list_.removeAll(&window); },
                                            [this] { return screens_; },
                                            [this](int code) { exitCodes_.push_back(code); }});
    covers->start();
    EXPECT_EQ(covers->mainScreen(), screen());
    EXPECT_EQ(mainWindow_.geometry(), screen()->geometry());
    EXPECT_EQ(covers->coverCount(), 0u);

    // A screen announced again keeps its first cover.
    covers->createShutter(screen());
    LockScreen::Shutter* cover = covers->cover(screen());
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->geometry(), screen()->geometry());
    EXPECT_EQ(cover->palette().color(QPalette::Window), QColor(Qt::black));
    covers->createShutter(screen());
    EXPECT_EQ(covers->cover(screen()), cover);
    EXPECT_EQ(list_, QList<QWidget*>{cover});

    // The main screen went and this one is left: the main window takes it
    // over, and its cover goes.
    covers->onScreenRemoved(screen());
    EXPECT_EQ(covers->cover(screen()), nullptr);
    EXPECT_TRUE(list_.isEmpty());
    EXPECT_EQ(covers->mainScreen(), screen());
    EXPECT_TRUE(exitCodes_.empty());

    // The last screen gone ends the run with 1.
    screens_.clear();
    covers->onScreenRemoved(screen());
    EXPECT_EQ(exitCodes_, std::vector<int>{1});

    covers->createShutter(screen());
    EXPECT_EQ(list_.size(), 1);
    covers.reset();
    // The covers leave the list when the run ends.
    EXPECT_TRUE(list_.isEmpty());
}

} // namespace
