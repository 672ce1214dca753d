// The colour tables, VdColor, the size rule and theme switches of the one
// GuiParams of the process.
#include <stdexcept>
#include <string>

#include <QApplication>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <QWidget>
#include <QtTest>
#include <gtest/gtest.h>

#include "primitives/look/GuiParams.h"
#include "primitives/look/UserTheme.h"
#include "primitives/look/VdColor.h"
#include "utils/Files.h"

namespace {

using Primitives::Theme;

// Restores the light theme, whatever a test switched to.
class GuiParamsTest : public ::testing::Test {
protected:
    // GuiParams is one object for the whole process, so a theme left by an earlier test would
    // still be set here. Expectations such as "#117788" for id 5 hold only under the light theme.
    void SetUp() override { GuiParams::instance().setTheme(Theme::Light); }
    void TearDown() override
    {
        // The scale factor is static as well, and SetUp does not reset it. Without this line the
        // 0.1 set by the size test would shrink whatever runs next.
        GuiParams::setScaleFactor(1.0);
        GuiParams::instance().setTheme(Theme::Light);
    }
};

// Colour and alpha are kept apart: the QRgb values carry no alpha byte, and the alphas are on the
// 0 to 255 scale. Rows stand in id order, because the opacity test uses the id as an index into
// kPalette.
struct PaletteRow {
    int id;
    QRgb light;
    int lightAlpha;
    QRgb dark;
    int darkAlpha;
};

// Copied from the design's palette, not from the code.
constexpr PaletteRow kPalette[] = {
    {0, 0x000000, 244, 0xFFFFFF, 244},  {1, 0x000000, 163, 0xFFFFFF, 163},  {2, 0xFFFFFF, 163, 0x000000, 122},
    {3, 0xFFFFFF, 204, 0xFFFFFF, 20},   {4, 0xDD2233, 254, 0xEB2F40, 254},  {5, 0x117788, 254, 0x2191A3, 254},
    {6, 0xFFFFFF, 244, 0x000000, 244},  {7, 0xFFFFFF, 163, 0x000000, 163},  {8, 0xFFFFFF, 0, 0x000000, 0},
    {9, 0x000000, 20, 0xFFFFFF, 40},    {10, 0xFFFFFF, 244, 0x000000, 244}, {11, 0xEC2347, 254, 0xEC2347, 254},
    {12, 0xFF9C29, 254, 0xFF9C29, 254}, {13, 0x16B862, 224, 0x16B862, 224}, {14, 0x000000, 81, 0xFFFFFF, 81},
    {15, 0xE52937, 254, 0xE52937, 254}, {16, 0x282828, 254, 0x8C8C8C, 254}, {17, 0x8C8C8C, 254, 0x282828, 254},
};

void expectColor(const QColor& actual, QRgb rgb, int alpha, const std::string& what)
{
    // QColor::rgb() returns the colour with an opaque alpha byte, 0xFF112233 for 0x112233, so the
    // top byte is masked off before comparing with a palette value.
    EXPECT_EQ(actual.rgb() & 0xFFFFFFu, rgb) << what;
    EXPECT_EQ(actual.alpha(), alpha) << what;
    // Sixteen bits a channel, each 8-bit value times 257.
    EXPECT_EQ(actual.rgba64().alpha(), alpha * 257) << what;
}

TEST_F(GuiParamsTest, BothTablesHoldEveryEntryOfThePalette)
{
    for (const Theme theme : {Theme::Light, Theme::Dark}) {
        GuiParams::instance().setTheme(theme);
        const ColorTable table = GuiParams::instance().colorTable();
        // The loop below looks up only the ids that kPalette lists. The size check is what catches
        // an additional entry in the table.
        ASSERT_EQ(table.size(), 18);
        EXPECT_EQ(GuiParams::instance().colors(), table);
        for (const PaletteRow& row : kPalette) {
            const bool dark = theme == Theme::Dark;
            const std::string what = "id " + std::to_string(row.id) + (dark ? " dark" : " light");
            expectColor(table.value(row.id), dark ? row.dark : row.light, dark ? row.darkAlpha : row.lightAlpha, what);
            // The same entry is read through color(id) too, so the lookup of one colour and the
            // whole table cannot drift apart unnoticed.
            expectColor(GuiParams::instance().color(row.id), dark ? row.dark : row.light,
                        dark ? row.darkAlpha : row.lightAlpha, what);
        }
    }
}

TEST_F(GuiParamsTest, AnIdOutsideTheTableThrows)
{
    // Valid ids run from 0 to 17, so 18 is the first one past the end and -1 the first one below
    // the start.
    for (const int id : {18, -1}) {
        try {
            GuiParams::instance().color(id);
            // Reached only if color() returned. The try block is written out because EXPECT_THROW
            // checks the type of an exception but not its text.
            ADD_FAILURE() << "id " << id << " resolved";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Unknown color id");
        }
        EXPECT_THROW(VdColor(id).resolve(), std::runtime_error);
    }
}

TEST_F(GuiParamsTest, OpacityScalesTheAlphaAndTruncates)
{
    struct Case {
        int id;
        double opacity;
        int alpha;
    };
    // 244 x 0.5 = 122; 163 x 0.32 = 52.16; 254 x 0.999 = 253.7.
    for (const Case& c : {Case{0, 0.5, 122}, Case{0, 0.0, 0}, Case{1, 0.32, 52}, Case{5, 0.999, 253}, Case{5, 1.0, 254}}) {
        // Only the 0.999 case tells truncation from rounding: 253.746 becomes 253, where rounding
        // would give 254. Opacity 1.0 must leave the table's alpha of 254 untouched.
        const QColor resolved = VdColor(c.id, c.opacity).resolve();
        EXPECT_EQ(resolved.alpha(), c.alpha) << c.id << " at " << c.opacity;
        EXPECT_EQ(resolved.rgb() & 0xFFFFFFu, kPalette[c.id].light);
    }
    // Validity means that a colour was given, not that it can be seen. A default VdColor resolves
    // to an invalid QColor, while id 8 at opacity 0.0 is fully transparent and still valid.
    const VdColor none;
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.resolve().isValid());
    EXPECT_TRUE(VdColor(QColor(Qt::red)).isValid());
    EXPECT_TRUE(VdColor(8, 0.0).isValid());
}

TEST_F(GuiParamsTest, ThemeColoursFollowASwitchFixedOnesDoNot)
{
    // A themed VdColor is looked up when it is used, so this one object, built under the light
    // theme, gives the dark colour after the switch without being rebuilt.
    const VdColor themed(5);
    const VdColor fixed(QColor(10, 20, 30, 40));
    EXPECT_EQ(themed.name(), "#117788");
    GuiParams::instance().setTheme(Theme::Dark);
    EXPECT_EQ(themed.name(), "#2191a3");
    // HexArgb puts the alpha first: fe is 254, the alpha of id 5 in both themes.
    EXPECT_EQ(themed.name(QColor::HexArgb), "#fe2191a3");
    EXPECT_EQ(fixed.resolve(), QColor(10, 20, 30, 40));
}

TEST_F(GuiParamsTest, TheInterpolatorBlendsChannelsAndKeepsTheEnds)
{
    const VdColor black(0);
    const VdColor white(6);
    // Halfway between 0 and 255 is 127.5, which is cut to 127, while the alpha stays 244 because
    // both ends have it. The blend belongs to neither id, so it comes back as a fixed colour that
    // already contains the alpha, with opacity 1.0.
    const VdColor middle = interpolateVdColor(black, white, 0.5);
    EXPECT_FALSE(middle.useThemeColor);
    EXPECT_EQ(middle.opacity, 1.0);
    EXPECT_EQ(middle.fixedColor, QColor(127, 127, 127, 244));

    // The ends are the references themselves, so they follow a switch.
    for (const double progress : {0.0, 1.0}) {
        const VdColor end = interpolateVdColor(black, white, progress);
        EXPECT_TRUE(end.useThemeColor);
        EXPECT_EQ(end.colorId, progress == 0.0 ? 0 : 6);
    }
    // Taken under the light theme, where id 0 is black. After the switch it resolves to white,
    // which a colour frozen at interpolation time would not do.
    const VdColor startEnd = interpolateVdColor(black, white, 0.0);
    GuiParams::instance().setTheme(Theme::Dark);
    EXPECT_EQ(startEnd.resolve(), QColor(255, 255, 255, 244));

    // Animations of VdColor properties use it: the registered interpolator.
    QVariantAnimation animation;
    animation.setStartValue(QVariant::fromValue(VdColor(0)));
    animation.setEndValue(QVariant::fromValue(VdColor(6)));
    animation.setDuration(1000);
    // Setting the time by hand needs no event loop. With the default linear easing, 500 of 1000 ms
    // is progress 0.5, the same point as the direct call above.
    animation.setCurrentTime(500);
    ASSERT_EQ(animation.currentValue().userType(), VdColor::metaTypeId());
    EXPECT_EQ(animation.currentValue().value<VdColor>().fixedColor, QColor(127, 127, 127, 244));
    EXPECT_EQ(QMetaType::type("VdColor"), VdColor::metaTypeId());
}

TEST_F(GuiParamsTest, SizesFollowTheFactorAndNeverVanish)
{
    struct Case {
        double factor;
        double base;
        int size;
    };
    for (const Case& c : {Case{1.0, 16, 16}, Case{1.0, 0.3, 1}, Case{1.0, 0, 1}, Case{1.0, 2.5, 3}, Case{2.0, 8, 16},
                          Case{2.0, 0.2, 1}, Case{1.5, 3, 5}}) {
        // The product is rounded with halves going up, then raised to at least 1: 1.5 x 3 = 4.5
        // gives 5, 2.0 x 0.2 = 0.4 gives 1, and a base of 0 also gives 1.
        GuiParams::setScaleFactor(c.factor);
        EXPECT_EQ(GuiParams::scaled(c.base), c.size) << c.factor << " x " << c.base;
    }
    // Margins side by side, but a side left at 0 stays 0 (no hairline).
    GuiParams::setScaleFactor(1.5);
    // Each side follows the rule for single sizes except for zero: 3 gives 4.5 and so 5, 16 gives
    // 24, 1 gives 1.5 and so 2.
    EXPECT_EQ(GuiParams::scaled(QMargins(3, 0, 16, 1)), QMargins(5, 0, 24, 2));
    GuiParams::setScaleFactor(0.1);
    EXPECT_EQ(GuiParams::scaled(QMargins(0, 2, 0, 0)), QMargins(0, 1, 0, 0));
}

class PaintCounter : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST_F(GuiParamsTest, TwoSwitchesReturnAndRepaintEveryWidgetEachTime)
{
    PaintCounter window;
    // The children belong to their parents and are deleted with the window on the stack. Each lies
    // inside its parent's area, since a widget with no visible part would get no paint event.
    auto* child = new PaintCounter(&window);
    auto* grandChild = new PaintCounter(child);
    window.resize(100, 100);
    child->setGeometry(10, 10, 50, 50);
    grandChild->setGeometry(5, 5, 20, 20);
    PaintCounter other;
    other.resize(30, 30);
    window.show();
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Showing the windows causes paints of its own; they are worked off here so that they do not
    // count towards the first switch.
    QApplication::processEvents();

    QSignalSpy updated(&GuiParams::instance(), &GuiParams::themeUpdated);
    const Theme first = GuiParams::instance().theme();
    for (int round = 0; round < 2; ++round) {
        for (PaintCounter* widget : {&window, child, grandChild, &other}) {
            widget->paints = 0;
        }
        // With the counters at zero, a pass through the event loop must paint nothing. Otherwise
        // the paints counted after the switch would prove nothing.
        QApplication::processEvents();
        ASSERT_EQ(window.paints + child->paints + grandChild->paints + other.paints, 0) << "paints without a switch";
        GuiParams::instance().setTheme(GuiParams::toggledTheme(GuiParams::instance().theme()));
        // Read before events are processed, so the theme file has to be written by the time
        // setTheme returns.
        EXPECT_EQ(Utils::readFile(Primitives::userThemePath()), Primitives::themeName(GuiParams::instance().theme()));
        QApplication::processEvents();
        for (PaintCounter* widget : {&window, child, grandChild, &other}) {
            // At least one, not exactly one, because the number of paint events per update is up
            // to Qt and the window system.
            EXPECT_GE(widget->paints, 1) << "round " << round;
        }
    }
    EXPECT_EQ(updated.count(), 2);
    EXPECT_EQ(GuiParams::instance().theme(), first);
}

TEST(ThemeNames, OnlyTheExactNamesCount)
{
    EXPECT_EQ(Primitives::themeFromName("dark"), Theme::Dark);
    // Case, surrounding blanks and a line end all count, and whatever is not exactly "dark" falls
    // back to light instead of failing.
    for (const char* name : {"light", "dark\n", "Dark", " dark", "", "blue"}) {
        EXPECT_EQ(Primitives::themeFromName(name), Theme::Light) << name;
    }
    EXPECT_EQ(Primitives::themeName(Theme::Dark), "dark");
    EXPECT_EQ(Primitives::themeName(Theme::Light), "light");
    EXPECT_EQ(GuiParams::toggledTheme(Theme::Light), Theme::Dark);
    EXPECT_EQ(GuiParams::toggledTheme(Theme::Dark), Theme::Light);
}

TEST(ThemeImages, ComeFromTheThemesSectionEmptyWhenMissing)
{
    // The dark section has no wallpaper, and the one under [other] must not be taken for it. The
    // Cyrillic file name shows that UTF-8 paths come through unchanged.
    const GuiConfig config = Primitives::parseGuiConfig(
        "[theme/light]\nwallpaper=/a/light.png\nlogo=/a/логотип.svg\n[theme/dark]\nlogo=/a/dark.svg\n[other]\nwallpaper=/x\n");
    EXPECT_EQ(Primitives::themeImages(config, "theme/light"), ThemeImages("/a/light.png", "/a/логотип.svg"));
    EXPECT_EQ(Primitives::themeImages(config, "theme/dark"), ThemeImages("", "/a/dark.svg"));
    // A section that does not exist gives two empty paths, just as missing keys do, and no error.
    EXPECT_EQ(Primitives::themeImages(config, "theme/none"), ThemeImages("", ""));
}

} // namespace
