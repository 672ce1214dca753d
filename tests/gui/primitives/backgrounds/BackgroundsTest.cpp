// The wallpaper and the logo with the administrator's images named in
// gui.conf: placement of wide and tall wallpapers, the fallback to the
// built-in images with one error line per process, the logo's fixed size.
// The tests that make a load fail run in this order, since the error line
// is written once per process.
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "RecordingLogger.h"
#include "GuiTestStart.h"
#include "Shell.h"
#include "primitives/backgrounds/BackgroundWidget.h"
#include "primitives/look/GuiParams.h"
#include "primitives/backgrounds/VondrelLogo.h"
#include "utils/Files.h"

namespace {

namespace fs = std::filesystem;

// The same four paths are written into gui.conf by beforeGuiParamsStart(). The tests create, spoil
// or remove the files behind them, while the configuration stays as it is.
const fs::path kLightWallpaper = "/etc/kestrix/wallpaper-light.png";
const fs::path kDarkWallpaper = "/etc/kestrix/wallpaper-dark.png";
const fs::path kLightLogo = "/etc/kestrix/logo-light.svg";
const fs::path kDarkLogo = "/etc/kestrix/logo-dark.svg";

// Follows the current theme, so a wallpaper saved here is the one in use whichever theme the tests
// before have left.
const fs::path& wallpaperPath()
{
    return GuiParams::instance().theme() == Primitives::Theme::Dark ? kDarkWallpaper : kLightWallpaper;
}

// Bands of colour across the image, each given as its first row or column.
QImage bands(const QSize& size, Qt::Orientation across, const std::vector<std::pair<int, QColor>>& starts)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const int from = starts[i].first;
        // A band ends where the next one starts, and the last runs to the edge. Starts 0, 10 and
        // 100 on a width of 400 give columns 0 to 9, 10 to 99 and 100 to 399.
        const int to = i + 1 < starts.size() ? starts[i + 1].first : (across == Qt::Horizontal ? size.width() : size.height());
        const QRect band = across == Qt::Horizontal ? QRect(from, 0, to - from, size.height())
                                                    : QRect(0, from, size.width(), to - from);
        painter.fillRect(band, starts[i].second);
    }
    return image;
}

// Allows 8 steps per channel, since scaling an image may blend neighbouring pixels slightly.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// Saves the image before the widget is made, so the file is there whenever the widget loads it.
// PNG is lossless, so any difference in colour comes from the scaling and drawing.
QImage shown(const QImage& wallpaper, const QSize& size)
{
    EXPECT_TRUE(wallpaper.save(QString::fromStdString(wallpaperPath().string())));
    Primitives::BackgroundWidget background;
    background.resize(size);
    return background.grab().toImage();
}

class Backgrounds : public ::testing::Test {
protected:
    // Runs ahead of each test in the fixture, because they write and remove files under
    // /etc/kestrix.
    void SetUp() override { KESTRIX_REQUIRE_SANDBOX(); }
};

TEST_F(Backgrounds, AWideWallpaperFillsTheHeightFromTheLeftEdgeCutOnTheRight)
{
    // 400 x 100 into 200 x 200: doubled, so only its first 100 columns
    // show. The top and bottom halves tell that the height is filled.
    QImage wide = bands({400, 100}, Qt::Horizontal, {{0, Qt::black}, {10, Qt::green}, {100, Qt::red}});
    // The temporary painter ends with this statement, so the image is free to be saved on the next
    // line.
    QPainter(&wide).fillRect(QRect(10, 50, 90, 50), Qt::yellow);
    const QImage image = shown(wide, {200, 200});
    EXPECT_TRUE(near(image.pixelColor(5, 50), Qt::black));
    EXPECT_TRUE(near(image.pixelColor(40, 50), Qt::green));
    // Column 196 shows source column 98, among the last green ones. A centred wallpaper would show
    // red here, as its columns would start at 150.
    EXPECT_TRUE(near(image.pixelColor(196, 50), Qt::green));
    EXPECT_TRUE(near(image.pixelColor(196, 150), Qt::yellow));
    EXPECT_TRUE(near(image.pixelColor(40, 197), Qt::yellow));
}

TEST_F(Backgrounds, ATallWallpaperFillsTheWidthCentredVertically)
{
    // 100 x 400 into 200 x 200: doubled, rows 150 to 249 show.
    const QImage tall = bands({100, 400}, Qt::Vertical,
                              {{0, Qt::red}, {150, Qt::green}, {200, Qt::cyan}, {250, Qt::blue}});
    const QImage image = shown(tall, {200, 200});
    // Row 3 shows source row 151 and row 196 shows row 248, just inside the green and cyan bands.
    // Red at the top or blue at the bottom would mean that the image is off centre.
    EXPECT_TRUE(near(image.pixelColor(100, 3), Qt::green));
    EXPECT_TRUE(near(image.pixelColor(100, 90), Qt::green));
    EXPECT_TRUE(near(image.pixelColor(100, 110), Qt::cyan));
    EXPECT_TRUE(near(image.pixelColor(3, 196), Qt::cyan));
}

TEST_F(Backgrounds, MissingCustomWallpapersShowTheBuiltInOnesWithOneErrorLine)
{
    // Both files go, so that the load fails under either theme.
    fs::remove(kLightWallpaper);
    fs::remove(kDarkWallpaper);
    const auto lines = KestrixTest::RecordingLogger::install();
    GuiParams& params = GuiParams::instance();
    Primitives::BackgroundWidget background;
    background.resize(300, 200);
    // Three turns cover the starting theme, the other one and the first again, so a load that has
    // failed before is also repeated.
    for (int turn = 0; turn < 3; ++turn) {
        const QImage builtIn = QImageReader(params.defaultBackground()).read();
        ASSERT_FALSE(builtIn.isNull());
        // Both images are brought to one format first, because QImage's comparison also looks at
        // the format.
        EXPECT_EQ(background.sourceImage().convertToFormat(QImage::Format_ARGB32),
                  builtIn.convertToFormat(QImage::Format_ARGB32))
            << turn;
        EXPECT_FALSE(background.displayImage().isNull());
        params.setTheme(GuiParams::toggledTheme(params.theme()));
    }
    // Three toggles in the loop leave the other theme on; the fourth restores the one the test
    // began with.
    params.setTheme(GuiParams::toggledTheme(params.theme()));
    EXPECT_EQ(lines->snapshot(), std::vector<std::string>{"ERROR: Couldn't read the custom background image"});
    Kestrix::resetLogger();
}

TEST_F(Backgrounds, AnInvalidCustomLogoShowsTheBuiltInOneWithOneErrorLine)
{
    // One file is broken SVG, the other is no markup at all. The theme switch below brings up the
    // second of them, and two logos are made, yet a single error line is expected.
    Utils::writeFile(kLightLogo, "<svg this is not");
    Utils::writeFile(kDarkLogo, "not an image at all");
    const auto lines = KestrixTest::RecordingLogger::install();
    QSvgRenderer builtIn(GuiParams::instance().defaultLogo());
    ASSERT_TRUE(builtIn.isValid());
    Primitives::VondrelLogo logo;
    Primitives::VondrelLogo another;
    GuiParams::instance().setTheme(GuiParams::toggledTheme(GuiParams::instance().theme()));
    for (const Primitives::VondrelLogo* each : {&logo, &another}) {
        ASSERT_TRUE(each->renderer()->isValid());
        // The view box serves as the mark of the built-in image, since the renderer does not tell
        // which file it has loaded.
        EXPECT_EQ(each->renderer()->viewBox(), builtIn.viewBox());
    }
    EXPECT_EQ(lines->snapshot(), std::vector<std::string>{"ERROR: Couldn't read the custom logo image"});
    Kestrix::resetLogger();
}

TEST_F(Backgrounds, AValidCustomLogoIsShownAtTheBuiltInSize)
{
    const fs::path& path = GuiParams::instance().theme() == Primitives::Theme::Dark ? kDarkLogo : kLightLogo;
    Utils::writeFile(path, "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
                           "<rect width='10' height='10' fill='#ff0000'/></svg>");
    // The factor is doubled while the logo is built and laid out, and reset before the checks. The
    // size of 148 x 24 must therefore hold without regard to the scale.
    GuiParams::setScaleFactor(2.0);
    QWidget window;
    auto* logo = new Primitives::VondrelLogo;
    (new QVBoxLayout(&window))->addWidget(logo);
    window.show();
    QApplication::processEvents();
    GuiParams::setScaleFactor(1.0);
    // The 10 x 10 view box belongs to the file written above, so the custom logo was loaded and
    // the built-in one was not used.
    EXPECT_EQ(logo->renderer()->viewBox(), QRect(0, 0, 10, 10));
    EXPECT_EQ(logo->size(), QSize(148, 24));
    EXPECT_EQ(logo->sizeHint(), QSize(148, 24));
    EXPECT_EQ(logo->minimumSizeHint(), QSize(148, 24));
    EXPECT_TRUE(near(logo->grab().toImage().pixelColor(70, 12), Qt::red));
}

} // namespace

// Points both themes at the four paths above. Outside the sandbox it returns at once, so the
// machine's own gui.conf is not overwritten. The images are left to the tests.
void beforeGuiParamsStart()
{
    if (!KestrixTest::insideSandbox()) {
        return;
    }
    Utils::writeFile("/etc/kestrix/gui.conf", "[theme/light]\nwallpaper=" + kLightWallpaper.string() +
                                                  "\nlogo=" + kLightLogo.string() + "\n[theme/dark]\nwallpaper=" +
                                                  kDarkWallpaper.string() + "\nlogo=" + kDarkLogo.string() + "\n");
}
