// The action bar: its row of controls by their boxes, the clock's text,
// the layout button's name, the theme switch and the network icon.
#include <string>
#include <vector>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QTest>
#include <gtest/gtest.h>

#include "primitives/actionbar/ActionBar.h"
#include "primitives/actionbar/ClockLabel.h"
#include "primitives/actionbar/KeyboardLayoutWidget.h"
#include "primitives/actionbar/NetworkList.h"
#include "primitives/actionbar/ThemeChangeIcon.h"
#include "primitives/buttons/PopupButton.h"
#include "primitives/look/GuiParams.h"
#include "primitives/text/Label.h"

namespace {

using Primitives::ActionBar;
using Primitives::ButtonWithIcon;
using Primitives::PopupButton;

// The bar's children from the left, by class, with their boxes.
struct Child {
    // For a pop-up button this also carries the icon path, as in "popup::/images/settings_icon",
    // since the class alone would not tell the buttons apart.
    std::string kind;
    QRect box;
};

// Looks at direct children only, so labels and icons nested inside a control are not counted. The
// result is sorted by left edge because findChildren() does not order by position. The boxes mean
// something only once the bar has been laid out, so call layOut() first.
std::vector<Child> childrenByBox(ActionBar& bar)
{
    std::vector<Child> children;
    for (QWidget* child : bar.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The first cast that succeeds names the child. Anything unrecognised becomes "other" and
        // so shows up as a mismatch in the compared list instead of being passed over.
        std::string kind = qobject_cast<Primitives::ClockLabel*>(child) != nullptr               ? "clock"
                           : qobject_cast<Primitives::KeyboardLayoutWidget*>(child) != nullptr ? "layout"
                           : dynamic_cast<Primitives::ThemeChangeIcon*>(child) != nullptr      ? "theme"
                           : qobject_cast<PopupButton*>(child) != nullptr
                               ? "popup:" + static_cast<PopupButton*>(child)->icon().iconPath().toStdString()
                               : "other";
        children.push_back({kind, child->geometry()});
    }
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.box.x() < b.box.x(); });
    return children;
}

std::vector<std::string> kinds(const std::vector<Child>& children)
{
    std::vector<std::string> names;
    for (const Child& child : children) {
        names.push_back(child.kind);
    }
    return names;
}

// An empty pop-up that already has its layout, enough to make the bar add a button for it.
QWidget* poppable()
{
    auto* popup = new QWidget;
    new QHBoxLayout(popup);
    return popup;
}

// Wide enough to leave the stretch clearly visible, and the base for the expected right edges
// below.
constexpr int kBarWidth = 700;

// The controls must be set before this call, as it builds the bar. The height is taken from
// sizeHint() after build(), when the row exists. The short wait runs the event loop so that the
// layout has given the children their final boxes.
void layOut(ActionBar& bar)
{
    bar.build();
    bar.resize(kBarWidth, bar.sizeHint().height());
    bar.show();
    QTest::qWait(20);
}

TEST(ActionBar, ABareBarShowsClockAndThemeSwitch)
{
    ActionBar bar;
    layOut(bar);
    const std::vector<Child> children = childrenByBox(bar);
    // An assertion, not an expectation, because the lines below index into the list.
    ASSERT_EQ(kinds(children), (std::vector<std::string>{"clock", "theme"}));
    EXPECT_EQ(children[0].box.x(), 17);
    // QRect::right() is the last pixel inside the box, hence the extra 1. With a margin of 5 in a
    // bar 700 wide it is 694, so the 40 pixel switch starts at 655.
    EXPECT_EQ(children[1].box.right(), kBarWidth - 1 - 5);
    EXPECT_EQ(children[1].box.size(), QSize(40, 40));
    EXPECT_EQ(bar.height(), 5 + 40 + 5);
}

TEST(ActionBar, TheLayoutSitsRightOfTheStretchAndThePopupsAfterTheSwitch)
{
    ActionBar bar;
    auto* layout = new Primitives::KeyboardLayoutWidget(QStringLiteral("ru"));
    bar.setKeyboardLayoutWidget(layout);
    layOut(bar);
    std::vector<Child> children = childrenByBox(bar);
    ASSERT_EQ(kinds(children), (std::vector<std::string>{"clock", "layout", "theme"}));
    // The stretch takes what is left; the others are 8 apart.
    EXPECT_GT(children[1].box.x() - children[0].box.right(), 100);
    // The gap is the next left edge less the last pixel less 1: with the switch at 655 and the
    // layout button ending at 646, that is 655 - 646 - 1 = 8.
    EXPECT_EQ(children[2].box.x() - children[1].box.right() - 1, 8);
    EXPECT_EQ(children[2].box.right(), kBarWidth - 1 - 5);

    ActionBar greeter;
    greeter.setKeyboardLayoutWidget(new Primitives::KeyboardLayoutWidget(QStringLiteral("us")));
    greeter.setNetworkList(new Primitives::NetworkList({}, Primitives::On, false));
    greeter.setSettingsPopup(poppable());
    greeter.setShutdownPopup(poppable());
    layOut(greeter);
    children = childrenByBox(greeter);
    ASSERT_EQ(kinds(children),
              (std::vector<std::string>{"clock", "layout", "theme", "popup::/images/net_disabled",
                                        "popup::/images/settings_icon", "popup::/images/shutdown_button"}));
    // Starts at the theme switch and compares each control with its right neighbour, stopping
    // before the last, which has none. The clock is left out because the stretch follows it.
    for (std::size_t i = 2; i + 1 < children.size(); ++i) {
        EXPECT_EQ(children[i + 1].box.x() - children[i].box.right() - 1, 8) << i;
        EXPECT_EQ(children[i].box.y(), 5) << i;
    }
    EXPECT_EQ(children.back().box.right(), kBarWidth - 1 - 5);
}

TEST(ActionBar, TheNetworkIconFollowsThePanel)
{
    ActionBar bar;
    auto* list = new Primitives::NetworkList({}, Primitives::On, false);
    bar.setNetworkList(list);
    bar.build();
    // The button exists only through the list set before build(), and the lines below dereference
    // it.
    ASSERT_NE(bar.networkButton(), nullptr);
    EXPECT_EQ(bar.networkButton()->icon().iconPath(), ":/images/net_disabled");
    // The list is updated after build(), so the change has to travel from the panel to the button
    // that is already there.
    list->update({{QStringLiteral("Office"), Primitives::Network::Wired, Primitives::Network::Connected, false}},
                 Primitives::On);
    EXPECT_EQ(bar.networkButton()->icon().iconPath(), ":/images/net_manager");
    // The state stays On and only the connection goes, which shows that On by itself does not give
    // the connected icon.
    list->update({}, Primitives::On);
    EXPECT_EQ(bar.networkButton()->icon().iconPath(), ":/images/net_disabled");

    // Online before the bar is built: the right icon from the start.
    ActionBar online;
    // The connection is passed to the constructor and no update() follows. The icon is right only
    // if build() reads the panel's present state and does not just wait for a change.
    auto* connected = new Primitives::NetworkList(
        {{QStringLiteral("Office"), Primitives::Network::Wired, Primitives::Network::Connected, false}},
        Primitives::On, false);
    online.setNetworkList(connected);
    online.build();
    EXPECT_EQ(online.networkButton()->icon().iconPath(), ":/images/net_manager");
}

TEST(ClockLabel, DayNameInCapitalsThenDateAndTime)
{
    // A Monday with a one-digit hour and some seconds: the hour is padded to 09 and the 42 seconds
    // do not appear.
    const QDateTime monday(QDate(2026, 12, 14), QTime(9, 5, 42));
    EXPECT_EQ(Primitives::ClockLabel::clockText(monday, QLocale(QLocale::English, QLocale::UnitedStates)),
              "MON 14 December 2026 09:05");
    const QString russian = Primitives::ClockLabel::clockText(monday, QLocale(QLocale::Russian, QLocale::Russia));
    // The expected day name comes from QLocale, so the test does not depend on how the locale data
    // spells it.
    const QString day = QLocale(QLocale::Russian).dayName(1, QLocale::ShortFormat);
    EXPECT_EQ(russian.section(' ', 0, 0), day.toUpper());
    // Makes sure the name is not in capitals to begin with, or the comparison above would prove
    // nothing about the upper-casing.
    EXPECT_NE(day, day.toUpper());
    EXPECT_TRUE(russian.endsWith(" 2026 09:05")) << russian.toStdString();
    // Sections count from 0, so 2 is the month, after the day name and the day of the month.
    EXPECT_EQ(russian.section(' ', 2, 2), QLocale(QLocale::Russian).toString(monday, "MMMM"));

    Primitives::ClockLabel clock;
    // No events run between construction and this check, so the text has to be set by the
    // constructor itself.
    EXPECT_EQ(clock.label().text(), Primitives::ClockLabel::clockText(QDateTime::currentDateTime(), QLocale::system()));
}

TEST(KeyboardLayoutWidget, ShowsTheNameInCapitalsAndUsAsEn)
{
    Primitives::KeyboardLayoutWidget widget(QStringLiteral("ru"));
    EXPECT_EQ(widget.label().text(), "RU");
    // Only the whole name "us" is shown as EN, in any case; "usa" is merely upper-cased and an
    // empty name stays empty. One widget goes through all the rows, so each also tests a change
    // from the previous name.
    for (const auto& [layout, shown] : std::vector<std::pair<const char*, const char*>>{
             {"us", "EN"}, {"US", "EN"}, {"Us", "EN"}, {"de", "DE"}, {"usa", "USA"}, {"", ""}}) {
        widget.changeLayout(QString::fromLatin1(layout));
        EXPECT_EQ(widget.label().text(), shown) << layout;
    }
    // Checked after the empty name, so the size does not shrink with the text.
    EXPECT_EQ(widget.size(), QSize(40, 40));
}

TEST(ThemeChangeIcon, EachClickTogglesTheThemeAndItsIcon)
{
    GuiParams& params = GuiParams::instance();
    // The parameters are one shared instance, so the theme is set explicitly before the icon is
    // created and the test does not rely on what ran earlier.
    params.setTheme(Primitives::Theme::Light);
    Primitives::ThemeChangeIcon icon;
    // The icon shows the theme a click leads to: a moon while the theme is light, a sun while it
    // is dark.
    EXPECT_EQ(icon.iconPath(), ":/images/moon_icon");
    icon.click();
    EXPECT_EQ(params.theme(), Primitives::Theme::Dark);
    EXPECT_EQ(icon.iconPath(), ":/images/sun_icon");
    icon.click();
    EXPECT_EQ(params.theme(), Primitives::Theme::Light);
    EXPECT_EQ(icon.iconPath(), ":/images/moon_icon");
}

} // namespace
