// The frosted panel on a real X server: it renders when it first shows, when
// its target or its source moves or resizes and at a theme switch, not on a
// mere repaint; with its target hidden it waits for the target to show.
#include <QPainter>
#include <QtTest>
#include <gtest/gtest.h>

#include "primitives/backgrounds/BlurredBackgroundWidget.h"
#include "primitives/look/GuiParams.h"

namespace {

using Primitives::BlurredBackgroundWidget;

// Two colours side by side, so that the blurred piece depends on where the
// target lies.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, width() / 2, height()), Qt::red);
        painter.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::blue);
    }
};

class BlurredPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(400, 300);
        source_ = new Backdrop;
        source_->setParent(&window_);
        source_->setGeometry(0, 0, 400, 300);
        target_ = new QWidget(&window_);
        target_->setGeometry(20, 100, 120, 60);
        panel_ = new BlurredBackgroundWidget(source_, target_);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        settle();
    }

    // The checks run from the event loop.
    static void settle()
    {
        for (int turn = 0; turn < 5; ++turn) {
            QTest::qWait(20);
        }
    }

    QWidget window_;
    Backdrop* source_ = nullptr;
    QWidget* target_ = nullptr;
    BlurredBackgroundWidget* panel_ = nullptr;
};

TEST_F(BlurredPanel, RendersTheBlurredPieceUnderItsTargetOnceShown)
{
    EXPECT_EQ(panel_->renderCount(), 1);
    EXPECT_EQ(panel_->size(), target_->size());
    ASSERT_FALSE(panel_->blurred().isNull());
    EXPECT_EQ(panel_->blurred().size(), target_->size());
    // The target lies over the red half: the piece is reddish.
    const QColor left = panel_->blurred().toImage().pixelColor(60, 30);
    EXPECT_GT(left.red(), left.blue());
}

TEST_F(BlurredPanel, RendersAgainOnlyWhenTargetOrSourceGeometryChanges)
{
    const int first = panel_->renderCount();
    source_->update();
    target_->update();
    settle();
    EXPECT_EQ(panel_->renderCount(), first);

    target_->move(260, 100);
    settle();
    EXPECT_EQ(panel_->renderCount(), first + 1);
    const QColor right = panel_->blurred().toImage().pixelColor(60, 30);
    EXPECT_GT(right.blue(), right.red());

    source_->resize(390, 300);
    settle();
    EXPECT_EQ(panel_->renderCount(), first + 2);
    source_->move(5, 0);
    settle();
    EXPECT_EQ(panel_->renderCount(), first + 3);
}

TEST_F(BlurredPanel, ThemeSwitchRendersAtOnceOrWhenTheHiddenTargetShows)
{
    GuiParams& params = GuiParams::instance();
    const int first = panel_->renderCount();
    params.setTheme(GuiParams::toggledTheme(params.theme()));
    EXPECT_EQ(panel_->renderCount(), first + 1);

    target_->hide();
    settle();
    params.setTheme(GuiParams::toggledTheme(params.theme()));
    settle();
    EXPECT_EQ(panel_->renderCount(), first + 1);
    target_->show();
    settle();
    EXPECT_EQ(panel_->renderCount(), first + 2);
}

TEST(BlurredPanelWithoutSource, PaintsItsWashAndBorderWithRoundedCorners)
{
    QWidget window;
    window.resize(200, 120);
    auto* target = new QWidget(&window);
    target->setGeometry(10, 10, 160, 80);
    auto* panel = new BlurredBackgroundWidget(nullptr, target);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    EXPECT_EQ(panel->renderCount(), 0);
    EXPECT_TRUE(panel->blurred().isNull());
    EXPECT_EQ(panel->size(), target->size());
    panel->grab();
    // The mask cuts the corners off.
    EXPECT_FALSE(panel->mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(panel->mask().contains(QPoint(80, 40)));
}

} // namespace
