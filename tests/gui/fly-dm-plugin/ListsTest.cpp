// The greeter's power list and desktop-session chooser: order, clicks and
// their signals, the initial selection, sizes and the colour each entry
// follows.
#include <string>
#include <vector>

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "fly-dm-plugin/lists/ShutdownList.h"
#include "fly-dm-plugin/lists/ShutdownListItem.h"
#include "fly-dm-plugin/lists/WindowManagerList.h"
#include "primitives/buttons/ColoredSvg.h"
#include "primitives/text/Label.h"

namespace {

using Primitives::ShutdownList;
using Primitives::ShutdownListItem;
using Primitives::WindowManagerList;

// Collects the entries of one type in layout order, which is the order on screen. Spacers and
// nested layouts have no widget, and dynamic_cast turns that null, like a widget of another type,
// into null, so they are skipped. The pointers are borrowed and valid only while the list lives.
template <typename Item>
std::vector<Item*> entries(const Primitives::TrayList& list)
{
    std::vector<Item*> found;
    for (int i = 0; i < list.itemsLayout()->count(); ++i) {
        if (auto* item = dynamic_cast<Item*>(list.itemsLayout()->itemAt(i)->widget())) {
            found.push_back(item);
        }
    }
    return found;
}

// Compares field by field and without tolerance for the opacity, which suits colours that are
// copied and not computed.
bool sameColor(const VdColor& a, const VdColor& b)
{
    return a.colorId == b.colorId && a.useThemeColor == b.useThemeColor && a.opacity == b.opacity &&
           a.fixedColor == b.fixedColor;
}

// Comparing addresses ties the position in the layout to the accessors, so the later tests can use
// shutdownItem() and rebootItem() without looking at the order again.
TEST(ShutdownList, ShutdownAboveRebootWithTheirTexts)
{
    ShutdownList list;
    const auto items = entries<ShutdownListItem>(list);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], &list.shutdownItem());
    EXPECT_EQ(items[1], &list.rebootItem());
    EXPECT_EQ(items[0]->label().text(), "Shutdown");
    EXPECT_EQ(items[1]->label().text(), "Reboot");
}

// The spies are not cleared between the clicks, so the counts add up: after the second click the
// shutdown count must still be 1.
TEST(ShutdownList, EachClickEmitsOnlyItsOwnSignal)
{
    ShutdownList list;
    QSignalSpy shutdowns(&list, &ShutdownList::shutdownButtonClicked);
    QSignalSpy reboots(&list, &ShutdownList::rebootButtonClicked);
    list.shutdownItem().click();
    EXPECT_EQ(shutdowns.size(), 1);
    EXPECT_EQ(reboots.size(), 0);
    list.rebootItem().click();
    EXPECT_EQ(shutdowns.size(), 1);
    EXPECT_EQ(reboots.size(), 1);
}

// Equal minimum and maximum heights fix an entry at 40 pixels, while the list has only a lower
// bound on its width.
TEST(ShutdownList, Sizes)
{
    ShutdownList list;
    EXPECT_EQ(list.minimumWidth(), 223);
    for (const ShutdownListItem* item : entries<ShutdownListItem>(list)) {
        EXPECT_EQ(item->minimumHeight(), 40);
        EXPECT_EQ(item->maximumHeight(), 40);
        EXPECT_EQ(item->contentsMargins(), QMargins(12, 0, 8, 0));
        EXPECT_EQ(item->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        EXPECT_EQ(item->cursor().shape(), Qt::PointingHandCursor);
    }
}

TEST(ShutdownList, ANewTextColourRepaintsTheIconAndLeavesTheLabel)
{
    ShutdownList list;
    ShutdownListItem& item = list.shutdownItem();
    const VdColor labelBefore = item.label().textColor();
    const VdColor pressed(5);
    // Goes through Qt's property system by name. If the item declared no such property, Qt would
    // merely store a dynamic one, the icon would keep its colour and the check below would fail.
    item.setProperty("textColor", QVariant::fromValue(pressed));
    EXPECT_TRUE(sameColor(item.icon().color(), pressed));
    EXPECT_TRUE(sameColor(item.label().textColor(), labelBefore));
    // Guards the test itself: had the label already had the pressed colour, the check that it is
    // unchanged would prove nothing.
    EXPECT_FALSE(sameColor(labelBefore, pressed));
}

// One chooser setup and a run of clicks, given as indices into sessions. The announced names are
// those of the clicks alone, without the initial selection.
struct SessionCase {
    const char* name;
    QStringList sessions;
    QString defaultSession;
    int initiallySelected; // -1: none
    std::vector<int> clicks;
    QStringList announced;
    int finallySelected;
};

// In "BackAndForth" entry 0 starts selected. The clicks 2, 2, 1, 0, 0 then give "Mate", nothing,
// "Xfce", "Fly", nothing: three signals from five clicks. "DefaultMatchedExactly" differs from its
// default only in the case of one letter and so starts with nothing selected.
const SessionCase kSessionCases[] = {
    {"OnlyFlyAsDefault", {"Fly"}, "Fly", 0, {0}, {}, 0},
    {"SecondIsDefault", {"Fly", "Xfce"}, "Xfce", 1, {0}, {"Fly"}, 0},
    {"DefaultNotListed", {"Fly", "Xfce"}, "KDE", -1, {1}, {"Xfce"}, 1},
    {"DefaultMatchedExactly", {"fly"}, "Fly", -1, {0}, {"fly"}, 0},
    // One signal per change, none for a click on the selected entry.
    {"BackAndForth", {"Fly", "Xfce", "Mate"}, "Fly", 0, {2, 2, 1, 0, 0}, {"Mate", "Xfce", "Fly"}, 0},
};

class SessionList : public ::testing::TestWithParam<SessionCase> {};

// The selected entry and the arrows. Qt lets a lone entry of an exclusive
// group be clicked unchecked, which the list ignores: the check marks are
// compared only where asked.
void expectSelected(const WindowManagerList& list, int index, bool checkMarks)
{
    const auto items = entries<WindowManagerList::Item>(list);
    // An index of -1 must not reach items.at(): converted to std::size_t it would be a huge number
    // and at() would throw.
    EXPECT_EQ(list.selectedItem(), index < 0 ? nullptr : items.at(static_cast<std::size_t>(index)));
    for (std::size_t i = 0; i < items.size(); ++i) {
        const bool selected = static_cast<int>(i) == index;
        if (checkMarks) {
            EXPECT_EQ(items[i]->isChecked(), selected) << i;
        }
        // Uses isHidden() because the list is never shown in this test: isVisible() would be false
        // for every arrow, whereas isHidden() tells whether the arrow itself was hidden.
        EXPECT_EQ(!items[i]->arrow().isHidden(), selected) << i;
    }
}

TEST_P(SessionList, SelectionAndAnnouncements)
{
    const SessionCase& c = GetParam();
    WindowManagerList list(c.sessions, c.defaultSession);
    const auto items = entries<WindowManagerList::Item>(list);
    // Stops the test on a wrong count, since the loop and the clicks below index into both lists.
    ASSERT_EQ(static_cast<int>(items.size()), c.sessions.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i]->text(), c.sessions.at(static_cast<int>(i)));
    }
    expectSelected(list, c.initiallySelected, true);

    // Created after the initial state is checked, so whatever the constructor may emit is not
    // counted.
    QSignalSpy announced(&list, &WindowManagerList::selectedManagerChanged);
    for (const int click : c.clicks) {
        items.at(static_cast<std::size_t>(click))->click();
    }
    QStringList names;
    for (const auto& arguments : announced) {
        names.append(arguments.at(0).toString());
    }
    EXPECT_EQ(names, c.announced);
    expectSelected(list, c.finallySelected, c.sessions.size() > 1);
}

INSTANTIATE_TEST_SUITE_P(Sessions, SessionList, ::testing::ValuesIn(kSessionCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SessionListLayout, SizesAndTheArrowKeepsItsPlace)
{
    WindowManagerList list({"Fly", "Xfce"}, "Fly");
    EXPECT_EQ(list.minimumWidth(), 242);
    EXPECT_EQ(list.maximumWidth(), 242);
    EXPECT_EQ(list.maximumHeight(), 138);
    list.show();
    // The geometry read below is settled only once the window is shown and its layouts have run,
    // so the test stops here if that does not happen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const auto items = entries<WindowManagerList::Item>(list);
    for (const WindowManagerList::Item* item : items) {
        EXPECT_EQ(item->height(), 40);
        EXPECT_EQ(item->arrow().size(), QSize(24, 24));
        // The cast is unchecked, so this line relies on the entries being laid out by a
        // QHBoxLayout.
        const auto* layout = static_cast<const QHBoxLayout*>(item->layout());
        EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 12, 0));
        EXPECT_EQ(layout->spacing(), 8);
    }
    // Selected or not, the label starts the spacing after the arrow's room.
    EXPECT_GE(items[0]->arrow().geometry().left(), 8);
    // QRect::right() is the last column inside the rectangle, hence the + 1. For an arrow 24 wide
    // at left 8, right() is 31 and the label must start at 31 + 1 + 8 = 40.
    EXPECT_EQ(items[0]->label().geometry().left(), items[0]->arrow().geometry().right() + 1 + 8);
    EXPECT_TRUE(items[1]->arrow().isHidden());
    // A layout normally gives the room of a hidden widget to its neighbours. Equal label positions
    // show that the arrow's room stays reserved, so the text does not jump when the selection
    // moves.
    EXPECT_EQ(items[1]->label().geometry().left(), items[0]->label().geometry().left());
}

// Here the label follows the entry's text colour, unlike in the power list, where only the icon
// does.
TEST(SessionListLayout, ANewTextColourRecoloursTheLabel)
{
    WindowManagerList list({"Fly"}, "Fly");
    WindowManagerList::Item& item = *entries<WindowManagerList::Item>(list).front();
    const VdColor pressed(5);
    item.setProperty("textColor", QVariant::fromValue(pressed));
    EXPECT_TRUE(sameColor(item.label().textColor(), pressed));
}

} // namespace
