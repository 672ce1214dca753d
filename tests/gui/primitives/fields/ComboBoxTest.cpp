// The choice field and its pop-up list, on a real X server where the
// pop-up is a window of its own and a click outside closes it.
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>
#include <gtest/gtest.h>

#include "primitives/buttons/ArrowButton.h"
#include "primitives/containers/ScrollArea.h"
#include "primitives/fields/BoxMenu.h"
#include "primitives/fields/BoxMenuEntry.h"
#include "primitives/fields/ComboBox.h"
#include "primitives/look/GuiParams.h"

namespace {

using Primitives::BoxMenu;
using Primitives::BoxMenuEntry;
using Primitives::ComboBox;

QList<QVariant> texts(const QSignalSpy& spy)
{
    QList<QVariant> all;
    for (const auto& arguments : spy) {
        all << arguments.at(0);
    }
    return all;
}

TEST(ComboBoxChoices, TheEdgeCases)
{
    ComboBox box({"ivan", "petr", "ivan", "anna"}, "Login");
    BoxMenu& menu = box.menu();
    QSignalSpy chosen(&menu, &BoxMenu::entryChoosen);
    QSignalSpy changed(&box, &ComboBox::textChanged);
    EXPECT_TRUE(box.isReadOnly());
    EXPECT_TRUE(menu.currentText().isEmpty());

    // Up with nothing chosen does nothing; Down picks the first.
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(changed.count(), 0);
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.text(), "ivan");
    EXPECT_EQ(texts(changed), (QList<QVariant>{"ivan", "ivan"})) << "the menu reports it and the field again";

    // Duplicates: the first entry with the text is the selected one.
    auto entries = menu.findChildren<BoxMenuEntry*>();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(menu.findEntry("ivan"), entries.at(0));
    EXPECT_TRUE(entries.at(0)->isChecked());
    EXPECT_FALSE(entries.at(2)->isChecked());

    // Choosing the current entry closes the menu and reports nothing.
    changed.clear();
    chosen.clear();
    entries.at(0)->click();
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(changed.count(), 0);

    entries.at(3)->click();
    EXPECT_EQ(texts(chosen), (QList<QVariant>{"anna"}));
    EXPECT_EQ(box.text(), "anna");
    EXPECT_FALSE(entries.at(0)->isChecked());
    // Down on the last choice does nothing.
    changed.clear();
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(box.text(), "anna");

    // A text outside the choices: the selection goes, the text is set and
    // still reported.
    chosen.clear();
    box.setCurrentText("olga");
    EXPECT_EQ(box.text(), "olga");
    EXPECT_TRUE(menu.currentText().isEmpty());
    EXPECT_FALSE(entries.at(3)->isChecked());
    EXPECT_EQ(chosen.count(), 0);
    EXPECT_EQ(texts(changed), (QList<QVariant>{"olga"}));
}

TEST(ComboBoxChoices, WithoutChoicesUpAndDownArePlainKeys)
{
    ComboBox box({}, "Login");
    box.setReadOnly(false);
    box.setText("abc");
    QSignalSpy changed(&box, &ComboBox::textChanged);
    // A line edit leaves both keys to its parent.
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&box, &press);
        EXPECT_FALSE(press.isAccepted()) << key;
    }
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(box.text(), "abc");
    EXPECT_TRUE(box.menu().findChildren<BoxMenuEntry*>().isEmpty());
}

class ComboBoxPopup : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(40, 40, 40, 200);
        QStringList many;
        for (int index = 0; index < 6; ++index) {
            many << QString("user%1").arg(index);
        }
        box_ = new ComboBox(many, "Login");
        box_->setFixedWidth(260);
        layout->addWidget(box_);
        window_.move(100, 100);
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    QWidget window_;
    ComboBox* box_ = nullptr;
};

TEST_F(ComboBoxPopup, OpensUnderTheFieldScrollsAndClosesOnAClickOutside)
{
    QSignalSpy appear(box_, &ComboBox::boxAppear);
    QTest::mouseClick(box_, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    BoxMenu& menu = box_->menu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_EQ(texts(appear), (QList<QVariant>{true}));
    EXPECT_EQ(menu.geometry().topLeft(), box_->mapToGlobal(QPoint(0, box_->height() - 1)) + QPoint(0, 8));
    EXPECT_EQ(menu.width(), box_->width());
    // Six rows of 40 do not fit in 120: the list scrolls.
    EXPECT_EQ(menu.height(), 120);
    EXPECT_GT(menu.scrollArea().verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(box_->borderColor().colorId, 5);
    EXPECT_EQ(box_->borderWidth(), 2);
    EXPECT_TRUE(box_->arrow().isChecked());

    // Outside both the field and the menu.
    const QPoint outside = window_.mapToGlobal(QPoint(window_.width() - 5, window_.height() - 5));
    QWindow* popupWindow = menu.windowHandle();
    QTest::mouseClick(popupWindow, Qt::LeftButton, Qt::NoModifier, popupWindow->mapFromGlobal(outside));
    QTRY_VERIFY(!menu.isVisible());
    EXPECT_EQ(texts(appear).last(), QVariant(false));
    EXPECT_EQ(box_->borderColor().colorId, 6);
    EXPECT_EQ(box_->borderWidth(), 1);
    EXPECT_FALSE(box_->arrow().isChecked());
}

TEST_F(ComboBoxPopup, ClosingThroughTheArrowReportsTheDisappearanceTwice)
{
    QSignalSpy appear(box_, &ComboBox::boxAppear);
    box_->arrow().click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box_->menu()));
    box_->arrow().click();
    EXPECT_FALSE(box_->menu().isVisible());
    EXPECT_EQ(texts(appear), (QList<QVariant>{true, false, false}));
    EXPECT_FALSE(box_->arrow().isChecked());
}

TEST_F(ComboBoxPopup, ChoosingAnEntryClosesTheMenu)
{
    box_->toggleBox();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box_->menu()));
    auto entries = box_->menu().findChildren<BoxMenuEntry*>();
    QTest::mouseClick(entries.at(1), Qt::LeftButton);
    QTRY_VERIFY(!box_->menu().isVisible());
    EXPECT_EQ(box_->text(), "user1");
    EXPECT_EQ(box_->borderColor().colorId, 6);
}

} // namespace
