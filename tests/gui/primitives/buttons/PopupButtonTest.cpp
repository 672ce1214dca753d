// The action bar's pop-up buttons on a private Xvfb (real top-level
// windows, real pointer clicks through xdotool): where the pop-up opens,
// how it follows its content, and the clicks that close and open it.
#include <string>

#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Shell.h"
#include "primitives/actionbar/NetworkList.h"
#include "primitives/buttons/ButtonWithIcon.h"
#include "primitives/buttons/PopupButton.h"

namespace {

using Primitives::PopupButton;

void clickAt(int x, int y)
{
    ASSERT_EQ(KestrixTest::shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1")
                  .status,
              0);
}

// A frameless window at (1000, 20) holding only the 40 x 40 button.
class PopupAt1000x20 : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        host_.setWindowFlags(Qt::FramelessWindowHint);
        host_.setGeometry(1000, 20, 40, 40);
        popup_ = new QWidget;
        auto* layout = new QVBoxLayout(popup_);
        layout->setContentsMargins(0, 0, 0, 0);
        content_ = new QWidget;
        content_->setFixedSize(318, 100);
        layout->addWidget(content_);
        button_ = new PopupButton(QStringLiteral(":/images/net_manager"), popup_, &host_);
        host_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
        ASSERT_EQ(button_->mapToGlobal(QPoint(0, 0)), QPoint(1000, 20));
    }

    void clickIcon() { clickAt(1020, 40); }
    bool waitShown(bool shown) { return QTest::qWaitFor([&] { return popup_->isVisible() == shown; }, 3000); }

    QWidget host_;
    QWidget* popup_ = nullptr;
    QWidget* content_ = nullptr;
    PopupButton* button_ = nullptr;
};

TEST_F(PopupAt1000x20, OpensBelowWithTheRightEdgeFivePastTheButtons)
{
    button_->setPopupWidgetActive(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup_));
    EXPECT_EQ(popup_->geometry(), QRect(727, 68, 318, 100));
    EXPECT_TRUE(popup_->isEnabled());

    // Growing content: the pop-up follows its size, right edge kept.
    content_->setFixedSize(400, 150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup_->width() == 400; }, 3000));
    QTest::qWait(50);
    EXPECT_EQ(popup_->geometry(), QRect(645, 68, 400, 150));

    button_->setPopupWidgetActive(false);
    EXPECT_FALSE(popup_->isVisible());
    EXPECT_FALSE(popup_->isEnabled());
}

TEST_F(PopupAt1000x20, ClicksOpenAndClose)
{
    clickIcon();
    ASSERT_TRUE(waitShown(true));
    EXPECT_TRUE(button_->isActive());
    EXPECT_EQ(popup_->pos(), QPoint(727, 68));

    // A second click on the icon closes it.
    clickIcon();
    ASSERT_TRUE(waitShown(false));
    QTest::qWait(200);
    EXPECT_FALSE(popup_->isVisible());
    EXPECT_FALSE(button_->isActive());

    // A click outside closes it too, and the next icon click opens it.
    clickIcon();
    ASSERT_TRUE(waitShown(true));
    clickAt(300, 600);
    ASSERT_TRUE(waitShown(false));
    QTest::qWait(200);
    EXPECT_FALSE(button_->isActive());
    clickIcon();
    EXPECT_TRUE(waitShown(true));
}

TEST(PopupButton, TheNetworkPanelOpensAt318Wide)
{
    KESTRIX_REQUIRE_SANDBOX();
    QWidget host;
    host.setWindowFlags(Qt::FramelessWindowHint);
    host.setGeometry(1000, 20, 40, 40);
    auto* list = new Primitives::NetworkList({}, Primitives::On, false);
    auto* button = new PopupButton(QStringLiteral(":/images/net_manager"), list, &host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    button->setPopupWidgetActive(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
    QTest::qWait(50);
    EXPECT_EQ(list->geometry().topLeft(), QPoint(727, 68));
    EXPECT_EQ(list->width(), 318);
}

} // namespace
