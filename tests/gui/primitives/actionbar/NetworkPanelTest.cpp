// The network panel: fabricated connection lists as the greeter's monitor
// would send them, clicks on entries, the Wi-Fi switch and its states, the
// height cap, the message forms and the Russian texts.
#include <string>
#include <vector>

#include <QParallelAnimationGroup>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "RussianLocale.h"
#include "primitives/actionbar/NetworkItem.h"
#include "primitives/actionbar/NetworkList.h"
#include "primitives/buttons/ColoredSvg.h"
#include "primitives/buttons/Switch.h"
#include "primitives/containers/ScrollArea.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/Label.h"

namespace {

using Primitives::ConnectionList;
using Primitives::Network;
using Primitives::NetworkItem;
using Primitives::NetworkList;

// Walks the layout by index, so the widgets come back in the order they are shown. An item that
// holds no widget, such as a spacer, gives null and is passed over, so the result can be shorter
// than the layout's count.
std::vector<QWidget*> items(const NetworkList& list)
{
    std::vector<QWidget*> widgets;
    for (int i = 0; i < list.itemsLayout()->count(); ++i) {
        if (QWidget* widget = list.itemsLayout()->itemAt(i)->widget()) {
            widgets.push_back(widget);
        }
    }
    return widgets;
}

// Section -1 is the part after the last slash: ":images/net_wifi" becomes "net_wifi". A path
// without a slash comes back whole.
std::string shortIcon(const QString& path) { return path.section('/', -1).toStdString(); }

// One line per row: a caption or message as its text, an entry as its
// name, icons, error line and whether it is busy or disabled.
std::vector<std::string> rows(const NetworkList& list)
{
    std::vector<std::string> lines;
    for (QWidget* widget : items(list)) {
        // Entries are tried first and labels second. A widget of neither kind adds no line, so the
        // row counts compared below cover entries and labels alone.
        if (const auto* entry = dynamic_cast<const NetworkItem*>(widget)) {
            std::string line = entry->nameLabel().text().toStdString() + " " + shortIcon(entry->typeIconPath()) +
                               " " + shortIcon(entry->statusIconPath());
            // Read from the label itself and not from the network's failed flag, so the brackets
            // show what the user would see.
            if (entry->errorLabel() != nullptr) {
                line += " [" + entry->errorLabel()->text().toStdString() + "]";
            }
            // Page 1 of the stack counts as busy. The status icon's name is written whichever page
            // is up, which is why a busy row still reads "Up net_ethernet empty busy".
            if (entry->statusStack().currentIndex() == 1) {
                line += " busy";
            }
            if (!entry->isEnabled()) {
                line += " disabled";
            }
            lines.push_back(line);
        } else if (const auto* label = dynamic_cast<const Primitives::Label*>(widget)) {
            // The prefix keeps a caption such as "= Wired" apart from an entry that happens to
            // have the same name.
            lines.push_back("= " + label->text().toStdString());
        }
    }
    return lines;
}

// Finds an entry by its network's name and returns the first match in layout order. A missing name
// throws, which gtest reports as a failure of the running test, so callers need no null check. The
// reference is good for as long as the list keeps that widget.
NetworkItem& entry(const NetworkList& list, const QString& name)
{
    for (QWidget* widget : items(list)) {
        if (auto* item = dynamic_cast<NetworkItem*>(widget); item != nullptr && item->network().name == name) {
            return *item;
        }
    }
    throw std::runtime_error("no entry " + name.toStdString());
}

// Type and state are plain integers so that a case can pass values outside the named ones, such as
// type 5.
Network net(const char* name, int type, int state, bool failed = false)
{
    return Network{QString::fromUtf8(name), type, state, failed};
}

// One connection list with what it must turn into: the lines that rows() gives and the value of
// isOnline().
struct ListCase {
    const char* name;
    ConnectionList networks;
    std::vector<std::string> rows;
    bool online;
};

// The networks stand in the order they arrive, the rows in the order they must be shown. In
// WiredConnectedTwoWireless, Home, Office, Cafe becomes Office under its Wired caption, then Home
// and Cafe under Wireless, still in their order of arrival. Connecting and disconnecting entries
// do not make the list online.
const ListCase kListCases[] = {
    {"Empty", {}, {"= No connections available"}, false},
    {"WiredConnectedTwoWireless",
     {net("Home", Network::Wireless, Network::Disconnected), net("Office", Network::Wired, Network::Connected),
      net("Cafe", Network::Wireless, Network::Disconnected)},
     {"= Wired", "Office net_ethernet checked_arrow", "= Wireless", "Home net_wifi empty", "Cafe net_wifi empty"},
     true},
    // Unknown values: type 0 before Wired, every other after Wireless.
    {"UnknownTypesAroundTheKnownOnes",
     {net("Five", 5, Network::Disconnected), net("Zero", Network::Unknown, Network::Disconnected),
      net("Air", Network::Wireless, Network::Disconnected)},
     {"= Unknown", "Zero net_unknown empty", "= Wireless", "Air net_wifi empty", "= Unknown", "Five net_unknown empty"},
     false},
    {"FailedShowsRetryAndItsLine",
     {net("Lab", Network::Wired, Network::Disconnected, true)},
     {"= Wired", "Lab net_ethernet net_retry [Connection failed, please try again]"},
     false},
    // Connected wins over failed for the icon; the line stays.
    {"FailedButConnected",
     {net("Lab", Network::Wired, Network::Connected, true)},
     {"= Wired", "Lab net_ethernet checked_arrow [Connection failed, please try again]"},
     true},
    {"BusyAndUnknownStates",
     {net("Up", Network::Wired, Network::Connecting), net("Down", Network::Wired, Network::Disconnecting),
      net("New", Network::Wireless, Network::UnknownState)},
     {"= Wired", "Up net_ethernet empty busy", "Down net_ethernet empty busy", "= Wireless",
      "New net_wifi_new empty disabled"},
     false},
};

class NetworkLists : public ::testing::TestWithParam<ListCase> {};

// Reaches the same connections by two routes, the constructor and update(), and expects the same
// rows and online flag from both, so the two ways of filling the list cannot drift apart.
TEST_P(NetworkLists, RowsAndOnlineFlag)
{
    const ListCase& c = GetParam();
    NetworkList fresh(c.networks, Primitives::On, false);
    EXPECT_EQ(rows(fresh), c.rows);
    EXPECT_EQ(fresh.isOnline(), c.online);

    // The same list as an update, from each online state.
    for (const bool onlineBefore : {false, true}) {
        // A single connected wired entry makes the list start online, an empty list makes it start
        // offline. Every case is thus run once with the flag changing and once with it staying.
        NetworkList list(onlineBefore ? ConnectionList{net("Wire", Network::Wired, Network::Connected)}
                                      : ConnectionList{},
                         Primitives::On, false);
        // Attached after construction, so it counts what update() emits and nothing from the first
        // fill.
        QSignalSpy changed(&list, &NetworkList::networkStateChanged);
        list.update(c.networks, Primitives::On);
        EXPECT_EQ(rows(list), c.rows);
        EXPECT_EQ(list.isOnline(), c.online);
        // The signal reports a change and not a state. For the Empty case the online start gives
        // one signal carrying false, the offline start gives none.
        ASSERT_EQ(changed.size(), onlineBefore != c.online ? 1 : 0) << onlineBefore;
        if (!changed.isEmpty()) {
            EXPECT_EQ(changed.at(0).at(0).toBool(), c.online);
        }
        // The Wi-Fi header stays whatever the list.
        EXPECT_NE(list.header(), nullptr);
    }
}

// The case name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores, as gtest demands.
INSTANTIATE_TEST_SUITE_P(Fabricated, NetworkLists, ::testing::ValuesIn(kListCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(NetworkPanel, UnknownConnectionsHaveNoIcon)
{
    NetworkList list({net("Zero", Network::Unknown, Network::Disconnected)}, Primitives::On, false);
    // The resource is not embedded: the icon draws nothing.
    EXPECT_FALSE(QFile::exists(entry(list, "Zero").typeIconPath()));
    // The status icon of the same entry does exist, which shows that the resources are loaded and
    // that the absence above concerns the type icon.
    EXPECT_TRUE(QFile::exists(entry(list, "Zero").statusIconPath()));
}

TEST(NetworkPanel, ClicksAskForTheOppositeAndASecondClickReverses)
{
    // Three starting points: connected, failed, and already connecting. The first two are clicked
    // twice, the third once, since its change is under way before the first click.
    NetworkList list({net("Office", Network::Wired, Network::Connected),
                      net("Home", Network::Wireless, Network::Disconnected, true),
                      net("Cafe", Network::Wireless, Network::Connecting)},
                     Primitives::On, false);
    QSignalSpy asked(&list, &NetworkList::selectedNetworkChanged);
    // Reads the newest emission as the pair of name and wanted state. It needs at least one
    // emission, so it may be called only after a click.
    const auto last = [&] {
        return std::make_pair(asked.last().at(0).toString().toStdString(), asked.last().at(1).toBool());
    };
    entry(list, "Office").click();
    EXPECT_EQ(last(), std::make_pair(std::string("Office"), false));
    // The entry turns busy on the click itself, without waiting for an update with the new state.
    EXPECT_EQ(entry(list, "Office").statusStack().currentIndex(), 1);
    // The entry is busy with going offline now, so this click takes the request back and asks for
    // true.
    entry(list, "Office").click();
    EXPECT_EQ(last(), std::make_pair(std::string("Office"), true));

    entry(list, "Home").click();
    EXPECT_EQ(last(), std::make_pair(std::string("Home"), true));
    // The spinner replaces the failure.
    EXPECT_EQ(entry(list, "Home").errorLabel(), nullptr);
    entry(list, "Home").click();
    EXPECT_EQ(last(), std::make_pair(std::string("Home"), false));

    // A connecting entry counts as on its way up, so its first click asks for false, like the
    // second click on Home.
    entry(list, "Cafe").click();
    EXPECT_EQ(last(), std::make_pair(std::string("Cafe"), false));
    // Two clicks on Office, two on Home and one on Cafe: one signal for each click and no more.
    EXPECT_EQ(asked.size(), 5);
}

TEST(NetworkPanel, WithChangesUnavailableAClickOnlyShowsOneErrorLine)
{
    // The last constructor argument is true here, unlike in the other tests: it puts the list in
    // the mode where clicks are refused.
    NetworkList list({net("Office", Network::Wired, Network::Connected)}, Primitives::On, true);
    QSignalSpy asked(&list, &NetworkList::selectedNetworkChanged);
    NetworkItem& office = entry(list, "Office");
    const auto visibleLines = [&] {
        int count = 0;
        // Label has no meta-object of its own: found by its C++ type.
        for (const QWidget* child : office.findChildren<QWidget*>()) {
            const auto* label = dynamic_cast<const Primitives::Label*>(child);
            // The name label is also a Label and has to be left out. The test asks isHidden() and
            // not isVisible(), because the list is not shown and isVisible() would be false for
            // all its children.
            count += label != nullptr && label != &office.nameLabel() && !label->isHidden() ? 1 : 0;
        }
        return count;
    };
    // The second click is the point of the loop: a line added without removing the one before
    // would make the count 2.
    for (int click = 0; click < 2; ++click) {
        office.click();
        // Objects given to deleteLater() stay children until this event is delivered, and
        // findChildren() would still count them. No event loop runs here, so the event is sent by
        // hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_NE(office.errorLabel(), nullptr);
        EXPECT_EQ(office.errorLabel()->text(), "Network change isn't available");
        EXPECT_EQ(visibleLines(), 1) << click;
        // Page 0 means that no spinner is shown, since nothing was asked for.
        EXPECT_EQ(office.statusStack().currentIndex(), 0);
    }
    EXPECT_EQ(asked.size(), 0);
}

// A Wi-Fi state, whether the tumbler may be used, and the look expected of the switch and its
// caption. The colour is given as a palette id, the weight as a QFont value.
struct WifiCase {
    Primitives::WiFiState state;
    bool tumblerAllowed;
    bool enabled;
    bool checked;
    int captionColor;
    int captionWeight;
};

TEST(NetworkPanel, WifiStatesWithAndWithoutTheTumbler)
{
    // Without permission the switch is disabled in each state but still shows whether Wi-Fi is on.
    // The caption depends on the state alone: its colour and weight are the same in both halves of
    // the table.
    const WifiCase cases[] = {
        {Primitives::NoDevice, true, false, false, 1, QFont::ExtraLight},
        {Primitives::Off, true, true, false, 0, QFont::Normal},
        {Primitives::On, true, true, true, 0, QFont::Normal},
        {Primitives::NoDevice, false, false, false, 1, QFont::ExtraLight},
        {Primitives::Off, false, false, false, 0, QFont::Normal},
        {Primitives::On, false, false, true, 0, QFont::Normal},
    };
    for (const WifiCase& c : cases) {
        // The list starts with Wi-Fi on, so the On cases repeat the current state and the others
        // change it.
        NetworkList list({}, Primitives::On, false);
        QSignalSpy flipped(&list, &NetworkList::wifiSwitchChanged);
        if (!c.tumblerAllowed) {
            // Called before the update, so the update has to respect the ban and must not enable
            // the switch again.
            list.disableWifiTumbler();
        }
        list.update({}, c.state);
        const std::string what = std::to_string(c.state) + (c.tumblerAllowed ? " allowed" : " denied");
        EXPECT_EQ(list.wifiSwitch()->isEnabled(), c.enabled) << what;
        EXPECT_EQ(list.wifiSwitch()->isChecked(), c.checked) << what;
        EXPECT_EQ(list.wifiLabel()->textColor().colorId, c.captionColor) << what;
        // The style sheet has to hold the colour that the palette id stands for now, written as
        // #AARRGGBB so that its alpha is kept.
        EXPECT_EQ(list.wifiLabel()->styleSheet(),
                  QStringLiteral("color: %1;").arg(VdColor(c.captionColor).name(QColor::HexArgb)))
            << what;
        EXPECT_EQ(list.wifiLabel()->font().weight(), c.captionWeight) << what;
        EXPECT_EQ(list.wifiLabel()->text(), "Wi-Fi");
        // Set from the list, not by the user.
        EXPECT_EQ(flipped.size(), 0) << what;
    }
}

TEST(NetworkPanel, AUserFlipOfTheSwitchIsForwarded)
{
    // Starts off, so that one click turns the switch on and the forwarded value must be true.
    NetworkList list({}, Primitives::Off, false);
    QSignalSpy flipped(&list, &NetworkList::wifiSwitchChanged);
    list.wifiSwitch()->click();
    // Stops the test when nothing was forwarded, because the next line reads the first emission.
    ASSERT_EQ(flipped.size(), 1);
    EXPECT_TRUE(flipped.at(0).at(0).toBool());
}

TEST(NetworkPanel, ALongListIsCutTo244AndScrolls)
{
    ConnectionList many;
    // Twelve entries need more height than the cap allows, which the scroll bar's range below
    // confirms.
    for (int i = 0; i < 12; ++i) {
        many.push_back(net(("Net " + std::to_string(i)).c_str(), Network::Wireless, Network::Disconnected));
    }
    NetworkList list(many, Primitives::On, false);
    list.show();
    QCoreApplication::sendPostedEvents();
    // Takes the size from the size hint, once the posted layout events have been handled. That is
    // why height() and sizeHint() must agree below; the short wait lets the resize reach the
    // scroll area.
    list.adjustSize();
    QTest::qWait(20);
    EXPECT_EQ(list.sizeHint().height(), GuiParams::scaled(244));
    EXPECT_EQ(list.height(), GuiParams::scaled(244));
    // A scroll bar has a range above 0 when the content is taller than the viewport, so the
    // entries are cut and not squeezed.
    EXPECT_GT(list.scrollArea().verticalScrollBar()->maximum(), 0);
    EXPECT_GE(list.width(), GuiParams::scaled(318));
}

TEST(NetworkPanel, TheSwitchTurnedBackMidWayEndsUnchecked)
{
    Primitives::Switch tumbler;
    EXPECT_EQ(tumbler.size(), QSize(36, 24));
    tumbler.click();
    // The wait runs the event loop, which drives the animation although the switch is not shown.
    // It has to be shorter than the animation, or the second click would find the circle at rest.
    QTest::qWait(60);
    const int midway = tumbler.circlePos();
    // The circle rests at 3 when unchecked and at 15 when checked. A position strictly between the
    // two shows that the first run has begun and has not ended.
    EXPECT_GT(midway, 3);
    EXPECT_LT(midway, 15);
    tumbler.click();
    EXPECT_EQ(tumbler.animation().state(), QAbstractAnimation::Running);
    // Polls for up to two seconds and fails on a timeout, so the test does not depend on the
    // animation's exact length.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tumbler.animation().state() == QAbstractAnimation::Stopped; }, 2000));
    EXPECT_FALSE(tumbler.isChecked());
    EXPECT_EQ(tumbler.circlePos(), 3);
    // Position and colours are checked besides isChecked(), because an animation could settle on
    // the wrong end while the flag is right.
    EXPECT_EQ(tumbler.backColor().colorId, 2);
    EXPECT_EQ(tumbler.circleColor().colorId, 5);

    // A full run after the reversed one shows that the reversal left nothing behind: the circle
    // gets to 15 and the background takes the checked colour.
    tumbler.click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tumbler.animation().state() == QAbstractAnimation::Stopped; }, 2000));
    EXPECT_EQ(tumbler.circlePos(), 15);
    EXPECT_EQ(tumbler.backColor().colorId, 5);
}

// The header goes once; a second message and a late update leave the
// scroll area and the entries alone.
TEST(NetworkPanel, ErrorMessagesRemoveOnlyTheHeader)
{
    NetworkList list({}, Primitives::On, false);
    list.setErrorMsg(QStringLiteral("NetworkManager is not running"));
    // The header goes through a deferred delete, which has to be delivered before the pointers are
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list.header(), nullptr);
    EXPECT_EQ(list.wifiSwitch(), nullptr);
    EXPECT_EQ(rows(list), std::vector<std::string>{"= NetworkManager is not running"});
    // With the header gone and one message left, the panel has a fixed height of 86 before
    // scaling.
    EXPECT_EQ(list.height(), GuiParams::scaled(86));

    // The header is already gone here, so this call has to cope with there being nothing to
    // remove.
    list.setErrorMsg(QStringLiteral("Still not running"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(list.scrollArea().parentWidget(), &list);
    // Index 0 means that the scroll area has moved up into the header's place and is still managed
    // by the layout.
    EXPECT_EQ(list.layout()->indexOf(&list.scrollArea()), 0);
    EXPECT_EQ(rows(list), std::vector<std::string>{"= Still not running"});

    // Entries replace the message, so a list that has shown an error can still be filled.
    list.update({net("Office", Network::Wired, Network::Connected)}, Primitives::On);
    EXPECT_EQ(rows(list), (std::vector<std::string>{"= Wired", "Office net_ethernet checked_arrow"}));
}

TEST(NetworkPanel, RussianTextsButTheWifiCaption)
{
    // Constructed before the list and alive until the test ends, so both the first fill and the
    // later update run under it.
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    NetworkList list({}, Primitives::NoDevice, false);
    ASSERT_EQ(rows(list).size(), 1u);
    // Compared with the lookup and then with the literal text. The lookup alone would also match
    // if the translation were missing and both sides stayed English.
    EXPECT_EQ(rows(list)[0], "= " + Kestrix::trToQString("No connections available").toStdString());
    EXPECT_EQ(rows(list)[0], "= Нет доступных подключений");
    EXPECT_EQ(list.wifiLabel()->text(), "Wi-Fi");
    list.update({net("Lab", Network::Wired, Network::Disconnected, true)}, Primitives::On);
    EXPECT_EQ(rows(list), (std::vector<std::string>{"= Проводные",
                                                    "Lab net_ethernet net_retry [Не удалось подключиться, "
                                                    "попробуйте ещё раз]"}));
}

} // namespace
