// The gallery under a private Xvfb: key pixels (fills, borders) and the
// boxes of named children, in both themes and at scale factors 1 and 2.
// Whole images are never compared.
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include "Shell.h"
#include "XvfbServer.h"

namespace {

namespace fs = std::filesystem;

using Boxes = std::map<std::string, QRect>;

// Checks rendered gallery pages against expected sizes and colours. The suite runs the gallery
// program once, which leaves a PNG and a text list of child boxes for a page, theme and scale
// factor; the tests read those files back and look boxes up by child name. Pixels are taken
// relative to a child's box and compared with colours worked out from the theme table. The tests
// share the outcome of that one run and its files and change neither, so their order doesn't
// matter.
struct Rendered {
    QImage image;
    Boxes boxes;
};

// Runs the gallery once for the whole suite.
class Gallery : public ::testing::Test {
protected:
    // Runs before the first test. The gallery has to finish in here: the tests read its files, and
    // the private X server lasts only until this function returns.
    static void SetUpTestSuite()
    {
        // Outside the sandbox nothing is deleted or started. The result stays null, and SetUp has
        // to stop the test before using it.
        if (!KestrixTest::insideSandbox()) {
            return;
        }
        // Clears the output of an earlier run, so a gallery that fails to write a page can't pass
        // on its old files.
        fs::remove_all(KESTRIX_GUI_GALLERY_OUTPUT);
        // Declared before the run so that it outlives it: the object is destroyed on leaving the
        // function, after the run has returned its result.
        KestrixTest::XvfbServer xvfb;
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        result_ = new KestrixTest::ShellResult(
            KestrixTest::run({KESTRIX_GUI_GALLERY, KESTRIX_GUI_GALLERY_OUTPUT}));
    }
    static void TearDownTestSuite()
    {
        // Deleting null does nothing, which covers a suite that never started the gallery.
        delete result_;
        result_ = nullptr;
    }

    void SetUp() override
    {
        // Must come first: outside the sandbox the result is null, and the assertion after this
        // would fail on it.
        KESTRIX_REQUIRE_SANDBOX();
        ASSERT_NE(result_, nullptr);
        // A gallery that failed stops the test here and prints its output, before its missing
        // files cause errors that are harder to read.
        ASSERT_EQ(result_->status, 0) << result_->output;
    }

    // The file names are the contract with the gallery program: load("palette", "dark", 2) reads
    // palette-dark-x2.png and palette-dark-x2.boxes. A missing PNG gives a null image and a
    // missing list an empty map, with no error from here, so callers assert on the image or the
    // boxes before they look up a child.
    static Rendered load(const std::string& page, const std::string& theme, int factor)
    {
        const std::string stem =
            std::string(KESTRIX_GUI_GALLERY_OUTPUT) + "/" + page + "-" + theme + "-x" + std::to_string(factor);
        Rendered rendered;
        rendered.image = QImage(QString::fromStdString(stem + ".png"));
        std::ifstream boxes(stem + ".boxes");
        std::string line;
        while (std::getline(boxes, line)) {
            std::istringstream fields(line);
            std::string name;
            int x, y, width, height;
            // A line "color5 16 16 32 32" would mean a 32 by 32 box at (16, 16), in image pixels.
            // Reading a name stops at the first blank, so a child's object name must not contain
            // one. If a name comes twice, the later box replaces the earlier.
            fields >> name >> x >> y >> width >> height;
            rendered.boxes[name] = QRect(x, y, width, height);
        }
        return rendered;
    }

    // The offsets are image pixels from the box's top left corner and aren't scaled here; callers
    // multiply by the factor where the child grows with it. An unknown child makes the map lookup
    // throw, which fails the test.
    static QColor at(const Rendered& rendered, const std::string& child, int x, int y)
    {
        const QRect box = rendered.boxes.at(child);
        return rendered.image.pixelColor(box.x() + x, box.y() + y);
    }

    // Owned by the suite: made in SetUpTestSuite, read by SetUp before a test, freed in
    // TearDownTestSuite. A static member, because gtest makes a new fixture object for each test.
    static inline KestrixTest::ShellResult* result_ = nullptr;
};

// Allows a difference of 2 per channel, so that rounding in the blend doesn't matter. Alpha isn't
// compared.
void expectNear(const QColor& actual, const QColor& expected, const std::string& what)
{
    EXPECT_NEAR(actual.red(), expected.red(), 2) << what;
    EXPECT_NEAR(actual.green(), expected.green(), 2) << what;
    EXPECT_NEAR(actual.blue(), expected.blue(), 2) << what;
}

// An 8-bit colour of the given alpha laid over an opaque page colour.
QColor over(QColor top, int alpha, QColor page)
{
    // Integer division drops the fraction. Red 0x11 at alpha 254 on white: (17 * 254 + 255 * 1) /
    // 255 = 4573 / 255 = 17. Alpha 255 gives the top colour and alpha 0 the page.
    const auto mix = [alpha](int a, int b) { return (a * alpha + b * (255 - alpha)) / 255; };
    return QColor(mix(top.red(), page.red()), mix(top.green(), page.green()), mix(top.blue(), page.blue()));
}

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

struct ThemeColours {
    // Also the theme part of the file names that load builds, so it has to match what the gallery
    // writes.
    const char* theme;
    QColor page;
    QColor accent;  // id 5
    QColor error;   // id 4
    QColor field;   // id 2
    int fieldAlpha;
};

// In both themes the field has the colour of its page, so blending it gives the page colour again,
// whatever its alpha.
const ThemeColours kThemes[] = {
    {"light", kWhite, QColor(0x11, 0x77, 0x88), QColor(0xDD, 0x22, 0x33), kWhite, 163},
    {"dark", kBlack, QColor(0x21, 0x91, 0xA3), QColor(0xEB, 0x2F, 0x40), kBlack, 122},
};

TEST_F(Gallery, SwatchesShowTheThemesColoursOnItsPage)
{
    // An ASSERT that fails leaves the whole test, so the remaining themes and factors aren't
    // checked; a failed EXPECT lets them go on.
    for (const ThemeColours& theme : kThemes) {
        for (const int factor : {1, 2}) {
            const Rendered palette = load("palette", theme.theme, factor);
            ASSERT_FALSE(palette.image.isNull()) << theme.theme;
            // An exact count, so adding or removing a named child on the page means changing this
            // number too.
            ASSERT_EQ(palette.boxes.size(), 18u);
            const std::string what = std::string(theme.theme) + " x" + std::to_string(factor);
            EXPECT_EQ(palette.boxes.at("color5").size(), QSize(32, 32) * factor) << what;
            // The offset isn't scaled: (16, 16) is the middle of the swatch at factor 1 and a
            // quarter of the way in at factor 2, inside the fill both times.
            expectNear(at(palette, "color5", 16, 16), over(theme.accent, 254, theme.page), what);
            // Sampled in the very corner, which shows that a swatch is filled up to its edge and
            // isn't rounded.
            expectNear(at(palette, "color4", 0, 0), over(theme.error, 254, theme.page), what);
            // Fully transparent: the page shows through.
            expectNear(at(palette, "color8", 16, 16), theme.page, what);
            // Near the corner of the image, clear of the swatches, so it shows the page's own
            // background.
            expectNear(palette.image.pixelColor(1, 1), theme.page, what);
        }
    }
}

TEST_F(Gallery, EveryImageAtItsOwnSizeOnBothBackgrounds)
{
    for (const ThemeColours& theme : kThemes) {
        const Rendered one = load("images", theme.theme, 1);
        const Rendered two = load("images", theme.theme, 2);
        ASSERT_EQ(one.boxes.size(), 37u);
        ASSERT_EQ(two.boxes.size(), 37u);
        // With equal counts, finding each name of the first map in the second also proves that
        // both hold the same names; a name that differs makes the lookup throw.
        for (const auto& [name, box] : one.boxes) {
            // Images keep their size; only the margins and gaps grow.
            EXPECT_EQ(two.boxes.at(name).size(), box.size()) << name;
        }
        EXPECT_EQ(one.boxes.at("image_token_icon_yk").size(), QSize(430, 408));
        EXPECT_EQ(one.boxes.at("image_background_dark").size(), QSize(144, 102));
        // The first image sits at the page margin, which does scale: 16 at factor 1, 32 at factor
        // 2.
        EXPECT_EQ(one.boxes.at("image_background_light").topLeft(), QPoint(16, 16));
        EXPECT_EQ(two.boxes.at("image_background_light").topLeft(), QPoint(32, 32));
        // The same offsets serve both factors without multiplying, because the images don't grow.
        for (const Rendered* images : {&one, &two}) {
            // Filled triangles in #117788 and black; nothing drawn in "empty".
            expectNear(at(*images, "image_drop_down_arrow", 12, 12), QColor(0x11, 0x77, 0x88), theme.theme);
            expectNear(at(*images, "image_drop_down_arrow_grey", 12, 12), kBlack, theme.theme);
            // Above the triangle but inside the image's box, so the page must show; a box filled
            // as a whole would pass the sample at (12, 12) and fail here.
            expectNear(at(*images, "image_drop_down_arrow_grey", 12, 4), theme.page, theme.theme);
            expectNear(at(*images, "image_empty", 12, 12), theme.page, theme.theme);
            expectNear(at(*images, "image_status_warning", 12, 3), QColor(0xFF, 0x9C, 0x29), theme.theme);
        }
    }
}

TEST_F(Gallery, PanelsAndBordersScaleWithTheFactor)
{
    for (const ThemeColours& theme : kThemes) {
        for (const int factor : {1, 2}) {
            const Rendered text = load("text", theme.theme, factor);
            const std::string what = std::string(theme.theme) + " x" + std::to_string(factor);
            // Stops here if the box list is missing or empty, before the lookups below throw.
            ASSERT_EQ(text.boxes.count("panel"), 1u) << what;
            EXPECT_EQ(text.boxes.at("panel").size(), QSize(120, 48) * factor) << what;
            EXPECT_EQ(text.boxes.at("frame").size(), QSize(120, 48) * factor) << what;
            EXPECT_EQ(text.boxes.at("wrapped").width(), 200 * factor) << what;
            // The sample wraps to the same lines in both factors.
            EXPECT_EQ(text.boxes.at("wrapped").height(), text.boxes.at("elided").height() * 2) << what;
            EXPECT_EQ(text.boxes.at("wrapped").topLeft(), QPoint(16, 16) * factor) << what;

            // Rounded: the corner shows the page, the middle the accent.
            expectNear(at(text, "panel", 60 * factor, 24 * factor), over(theme.accent, 254, theme.page), what);
            // Read together with the next check: the corner is page but the middle of the top edge
            // is already accent, so the fill reaches the edge and only the corner is cut away.
            expectNear(at(text, "panel", 0, 0), theme.page, what);
            expectNear(at(text, "panel", 60 * factor, 0), over(theme.accent, 254, theme.page), what);
            // A border of one scaled pixel around the field fill.
            for (int inset = 0; inset < factor; ++inset) {
                // At factor 2 this samples columns 0 and 1, halfway down the left side; both must
                // be border.
                expectNear(at(text, "frame", inset, 24 * factor), over(theme.error, 254, theme.page), what);
            }
            // The first column inside the border. As the field blends to the page colour, this
            // proves that the border is no thicker than the factor.
            expectNear(at(text, "frame", factor, 24 * factor), over(theme.field, theme.fieldAlpha, theme.page), what);
        }
    }
}

// Searches a child's whole box for one pixel that passes the test, for parts whose exact place
// depends on text or on drawing. It stops at the first hit.
bool anyPixel(const Rendered& rendered, const std::string& child, const std::function<bool(const QColor&)>& test)
{
    const QRect box = rendered.boxes.at(child);
    // QRect's bottom and right are the last row and column inside the box, hence <=. An empty box
    // has its bottom above its top, so the loops don't run and the answer is false.
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (test(rendered.image.pixelColor(x, y))) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(Gallery, WidgetsDrawTheirPartsInTheThemesColours)
{
    for (const ThemeColours& theme : kThemes) {
        for (const int factor : {1, 2}) {
            const Rendered widgets = load("widgets", theme.theme, factor);
            const std::string what = std::string(theme.theme) + " x" + std::to_string(factor);
            ASSERT_FALSE(widgets.image.isNull()) << what;
            // The tolerance of 3 takes in accent laid on at alpha 254: dark red 0x21 becomes 33 *
            // 254 / 255 = 32.
            const auto isAccent = [&theme](const QColor& c) {
                return std::abs(c.red() - theme.accent.red()) <= 3 && std::abs(c.green() - theme.accent.green()) <= 3 &&
                       std::abs(c.blue() - theme.accent.blue()) <= 3;
            };
            // The icon keeps its own size; the spinner and arrows are scaled.
            EXPECT_EQ(widgets.boxes.at("icon").size(), QSize(24, 24)) << what;
            EXPECT_EQ(widgets.boxes.at("spinner").size(), QSize(24, 24) * factor) << what;
            EXPECT_EQ(widgets.boxes.at("arrowDown").size(), QSize(24, 24) * factor) << what;
            EXPECT_TRUE(anyPixel(widgets, "icon", isAccent)) << what;
            EXPECT_TRUE(anyPixel(widgets, "spinner", isAccent)) << what;
            EXPECT_TRUE(anyPixel(widgets, "labelMarkup", isAccent)) << what;
            // The page gives this label the accent markup too, so finding no accent shows that the
            // disabled state overrides the markup's colour.
            EXPECT_FALSE(anyPixel(widgets, "labelDisabled", isAccent)) << what;
            // An exact match, with no tolerance. The selection exists because the page drags the
            // mouse over this label after laying itself out.
            EXPECT_TRUE(anyPixel(widgets, "labelSelection", [](const QColor& c) { return c == QColor(179, 215, 255); }))
                << what;

            // The arrow keeps the SVG's colour: the chevron's point is low in
            // the middle column, high when checked.
            const auto isArrow = [](const QColor& c) {
                return std::abs(c.red() - 0x11) <= 3 && std::abs(c.green() - 0x77) <= 3 && std::abs(c.blue() - 0x88) <= 3;
            };
            const auto inHalf = [&](const std::string& arrow, bool upper) {
                const QRect box = widgets.boxes.at(arrow);
                // A square of 4 by 4 scaled pixels in the middle columns, 10 to 13 of 24. The
                // upper one covers rows 7 to 10, the lower rows 13 to 16; at factor 2 the upper
                // one covers columns 20 to 27 and rows 14 to 21.
                const QRect half(box.x() + 10 * factor, box.y() + (upper ? 7 : 13) * factor, 4 * factor, 4 * factor);
                for (int y = half.top(); y <= half.bottom(); ++y) {
                    for (int x = half.left(); x <= half.right(); ++x) {
                        if (isArrow(widgets.image.pixelColor(x, y))) {
                            return true;
                        }
                    }
                }
                return false;
            };
            // Both halves are checked for both arrows: an arrow drawn in the wrong direction, or
            // one that fills the middle column, fails at least one of the four.
            EXPECT_TRUE(inHalf("arrowDown", false)) << what;
            EXPECT_FALSE(inHalf("arrowDown", true)) << what;
            EXPECT_TRUE(inHalf("arrowUp", true)) << what;
            EXPECT_FALSE(inHalf("arrowUp", false)) << what;

            // Wrapped text takes two lines in its fixed width; the elided
            // one line.
            EXPECT_EQ(widgets.boxes.at("labelWrap").height(), 2 * widgets.boxes.at("labelElide").height()) << what;

            // Content that fits: no bar, full width. Tall content: the
            // bar at the right margin, its track and handle in the accent.
            EXPECT_FALSE(anyPixel(widgets, "scrollFits", isAccent)) << what;
            // The names are easily mixed up: "scrollBar" is the whole scroll area and
            // "scrollBarBar" the bar inside it, as the widgets page names them.
            const QRect area = widgets.boxes.at("scrollBar");
            const QRect bar = widgets.boxes.at("scrollBarBar");
            EXPECT_EQ(bar.width(), 4 * factor) << what;
            EXPECT_EQ(bar.right(), area.right() - 4 * factor) << what;
            // The page doesn't scroll the list, so the handle is at the top of the bar and the
            // bare track at the bottom. The samples lie 10 scaled pixels from either end; the
            // track's alpha is 254 * 32 / 100 = 81.
            expectNear(at(widgets, "scrollBarBar", 2 * factor, 10 * factor), over(theme.accent, 254, theme.page), what);
            expectNear(at(widgets, "scrollBarBar", 2 * factor, bar.height() - 10 * factor),
                       over(theme.accent, 254 * 32 / 100, theme.page), what);
        }
    }
}

} // namespace

namespace {

TEST_F(Gallery, FieldsShowTheirBordersAndVariantsTheirColumns)
{
    for (const ThemeColours& theme : kThemes) {
        for (const int factor : {1, 2}) {
            const std::string what = std::string(theme.theme) + " x" + std::to_string(factor);
            const Rendered fields = load("fields", theme.theme, factor);
            ASSERT_FALSE(fields.image.isNull()) << what;
            for (const char* field : {"fieldNormal", "fieldError", "secretHidden", "secretShown", "loginNameChoices"}) {
                EXPECT_EQ(fields.boxes.at(field).height(), 44 * factor) << what << ' ' << field;
            }
            // The top edge in the middle: all border where it is two wide.
            expectNear(at(fields, "fieldError", 140 * factor, 0), over(theme.error, 254, theme.page), what);
            expectNear(at(fields, "secretShown", 140 * factor, 0), over(theme.accent, 254, theme.page), what);
            expectNear(at(fields, "secretErrorShown", 140 * factor, 0), over(theme.error, 254, theme.page), what);
            // Taller than a plain field's 44, since the error text is part of this child's box.
            // The exact height would depend on the font.
            EXPECT_GT(fields.boxes.at("loginNameError").height(), 44 * factor) << what << ": the error line shows";
            for (const char* button : {"button0", "button1", "button2", "button3"}) {
                EXPECT_EQ(fields.boxes.at(button).height(), 44 * factor) << what;
                // A lower bound, because a longer caption may widen the button.
                EXPECT_GE(fields.boxes.at(button).width(), 150 * factor) << what;
            }

            const Rendered variants = load("variants", theme.theme, factor);
            ASSERT_FALSE(variants.image.isNull()) << what;
            for (const char* column :
                 {"variantsNone", "variantsOne", "variantsFive", "variantsMissing", "variantsMissingWithToken"}) {
                EXPECT_EQ(variants.boxes.at(column).size(), QSize(192, 480) * factor) << what << ' ' << column;
            }
            // The arrows' colour isn't involved here, so the theme's accent is compared in both
            // themes, with the same tolerance as on the widgets page.
            const auto isAccent = [&theme](const QColor& c) {
                return std::abs(c.red() - theme.accent.red()) <= 3 && std::abs(c.green() - theme.accent.green()) <= 3 &&
                       std::abs(c.blue() - theme.accent.blue()) <= 3;
            };
            // The checked "Password" entry writes in the accent colour.
            EXPECT_TRUE(anyPixel(variants, "variantsNone", isAccent)) << what;
        }
    }
}

TEST_F(Gallery, FormsStatusPagesAndLogoKeepTheirSizes)
{
    for (const ThemeColours& theme : kThemes) {
        for (const int factor : {1, 2}) {
            const std::string what = std::string(theme.theme) + " x" + std::to_string(factor);
            const Rendered forms = load("forms", theme.theme, factor);
            ASSERT_FALSE(forms.image.isNull()) << what;
            for (const char* form : {"formPassword", "formPasswordOtp", "formToken", "formTokenExpired",
                                     "formTokenIssues", "formUserPassword", "formUserPasswordOtpTokenRequired",
                                     "formUserToken"}) {
                // Only the width is fixed; the height varies with the fields and notices that a
                // form shows.
                EXPECT_EQ(forms.boxes.at(form).width(), 362 * factor) << what << ' ' << form;
            }
            // The issues notice stands where the login field would be.
            EXPECT_GT(forms.boxes.at("formTokenIssues").height(), forms.boxes.at("formToken").height()) << what;

            const Rendered status = load("status", theme.theme, factor);
            ASSERT_FALSE(status.image.isNull()) << what;
            for (const char* page : {"statusLoading", "statusSuccess", "statusFail", "statusOkFail",
                                     "statusClickableFail", "statusClickableSuccess"}) {
                // A status page has one size whatever its text: 410 by 480, or 820 by 960 at
                // factor 2.
                EXPECT_EQ(status.boxes.at(page).size(), QSize(410, 480) * factor) << what << ' ' << page;
            }

            const Rendered wallpapers = load("wallpapers", theme.theme, factor);
            ASSERT_FALSE(wallpapers.image.isNull()) << what;
            // Drawn at its own size whatever the factor.
            EXPECT_EQ(wallpapers.boxes.at("logo").size(), QSize(148, 24)) << what;
        }
    }
}

TEST_F(Gallery, EveryPageOfBothDialogsKeepsTheDialogsSize)
{
    for (const ThemeColours& theme : kThemes) {
        for (const int factor : {1, 2}) {
            const std::string what = std::string(theme.theme) + " x" + std::to_string(factor);
            const Rendered change = load("change-dialog", theme.theme, factor);
            ASSERT_FALSE(change.image.isNull()) << what;
            for (const char* dialog :
                 {"changePinEmptyPin", "changePinOtp", "changePasswordMismatch", "changePasswordOtpEmptyOtp",
                  "changePinProgress", "changePinSuccess", "changePinFailure", "changePinTimedOut",
                  "changePasswordProgress", "changePasswordSuccess", "changePasswordFailure",
                  "changePasswordTimedOut"}) {
                // The entry, progress and result pages are held to one size, so that the dialog
                // doesn't jump when it moves from one to the next.
                EXPECT_EQ(change.boxes.at(dialog).size(), QSize(410, 480) * factor) << what << ' ' << dialog;
            }
            const Rendered unblock = load("unblock-dialog", theme.theme, factor);
            ASSERT_FALSE(unblock.image.isNull()) << what;
            for (const char* dialog : {"unblockAdminPin", "unblockAdminPinRefused", "unblockNewPin",
                                       "unblockNewPinMismatch", "unblockProgress", "unblockSuccess",
                                       "unblockFailure", "unblockFinalFailure"}) {
                // Two pixels more each way than the other dialog, and these scale as well: 824 by
                // 964 at factor 2.
                EXPECT_EQ(unblock.boxes.at(dialog).size(), QSize(412, 482) * factor) << what << ' ' << dialog;
            }
        }
    }
}


TEST_F(Gallery, ActionBarsAndTheOpenNetworkPanel)
{
    for (const ThemeColours& theme : kThemes) {
        for (const int factor : {1, 2}) {
            const std::string what = std::string(theme.theme) + " x" + std::to_string(factor);
            const Rendered bars = load("actionbar", theme.theme, factor);
            ASSERT_FALSE(bars.image.isNull()) << what;
            const QRect lockBar = bars.boxes.at("lockBar");
            const QRect layout = bars.boxes.at("lockLayout");
            // Layout button, 8 of spacing, the 40 wide theme switch and the
            // 5 of margin to the bar's right edge.
            EXPECT_EQ(layout.size(), QSize(40, 40) * factor) << what;
            // Both right edges are the last column inside their box, so the difference is the
            // plain distance: 53 at factor 1, 106 at factor 2.
            EXPECT_EQ(lockBar.right() - layout.right(), (8 + 40 + 5) * factor) << what;
            EXPECT_EQ(layout.y() - lockBar.y(), 5 * factor) << what;
            // The 40 high button with 5 above it, as checked before this, leaves 5 below.
            EXPECT_EQ(lockBar.height(), 50 * factor) << what;
            // The greeter's bar is three 48-pixel steps wider.
            EXPECT_EQ(bars.boxes.at("greeterBar").width() - lockBar.width(), 3 * 48 * factor) << what;
            EXPECT_EQ(bars.boxes.at("emptyPanel").width(), 318 * factor) << what;

            const Rendered open = load("networkpanel", theme.theme, factor);
            ASSERT_FALSE(open.image.isNull()) << what;
            const QRect bar = open.boxes.at("greeterBar");
            const QRect panel = open.boxes.at("networkPanel");
            // A rectangle's bottom is its last row, so the rows in between are one fewer than the
            // difference: a bar ending at row 49 and a panel starting at row 58 leave 58 - 49 - 1
            // = 8.
            EXPECT_EQ(panel.top() - bar.bottom() - 1, 8 * factor) << what;
            EXPECT_EQ(panel.right(), bar.right()) << what;
            EXPECT_EQ(panel.height(), 244 * factor) << what;
        }
    }
}

TEST_F(Gallery, GreeterPowerAndSessionLists)
{
    for (const ThemeColours& theme : kThemes) {
        for (const int factor : {1, 2}) {
            const std::string what = std::string(theme.theme) + " x" + std::to_string(factor);
            const Rendered lists = load("greeterlists", theme.theme, factor);
            ASSERT_FALSE(lists.image.isNull()) << what;
            const QRect power = lists.boxes.at("powerList");
            // A lower bound, as the captions may need more room; the session list's width is
            // exact.
            EXPECT_GE(power.width(), 223 * factor) << what;
            // Two 40-pixel entries with the list's 4-pixel gaps around them.
            EXPECT_EQ(power.height(), (4 + 40 + 4 + 40 + 4) * factor) << what;
            const QRect sessions = lists.boxes.at("sessionList");
            EXPECT_EQ(sessions.width(), 242 * factor) << what;
            // Three entries, one for each session name that makeGreeterListsPage passes in: 136 at
            // factor 1, 272 at factor 2. Changing that list changes this height.
            EXPECT_EQ(sessions.height(), (4 + 40 + 4 + 40 + 4 + 40 + 4) * factor) << what;
        }
    }
}

} // namespace
