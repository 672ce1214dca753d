// The shared painting and text-fitting helpers.
#include <QBitmap>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"

namespace {

using namespace Primitives::Utils;

// Checks the painting and text helpers by their results: wrapped strings, pixels, masks, and the
// widgets left after a layout is cleared. The wrapping and eliding tests measure their limits with
// guiFont() through widthOf(), so they follow the font in use instead of fixed pixel counts. The
// painting tests draw into small images or grab tiny widgets and probe chosen pixels on both sides
// of an expected edge.
QFont guiFont()
{
    QFont font(GuiParams::instance().fontFamily());
    font.setPixelSize(16);
    return font;
}

// The font must be the one handed to the helper under test; otherwise the cases that fit exactly
// would be off by a few pixels.
int widthOf(const QString& text) { return QFontMetrics(guiFont()).horizontalAdvance(text); }

struct WrapCase {
    const char* name;
    QString text;
    int width;
    QString expected;
};

class WrapText : public ::testing::TestWithParam<WrapCase> {};

TEST_P(WrapText, BreaksAtBlanksWithinTheWidth)
{
    // Compared as std::string so that a failure prints readable text.
    EXPECT_EQ(wrapText(GetParam().text, guiFont(), GetParam().width).toStdString(), GetParam().expected.toStdString());
}

// The widths are measured when GoogleTest registers these cases, normally inside InitGoogleTest,
// so the application object must exist before that for fonts to work. A width equal to the limit
// still fits: "ab cd ef" at the width of "ab cd" breaks only before "ef". Words wider than the
// limit are never cut, so a width of 1 gives one word per line. Empty paragraphs are kept in the
// middle but dropped at the start.
INSTANTIATE_TEST_SUITE_P(
    Texts, WrapText,
    ::testing::Values(
        WrapCase{"Empty", "", 100, ""},
        WrapCase{"Fits", "two words", widthOf("two words"), "two words"},
        WrapCase{"OneWordPerLine", "one two three", 1, "one\ntwo\nthree"},
        WrapCase{"ExactlyTheWidthFits", "ab cd ef", widthOf("ab cd"), "ab cd\nef"},
        WrapCase{"BlankRunsSurvive", "a  b", widthOf("a  b"), "a  b"},
        WrapCase{"EmptyParagraphInTheMiddle", "first\n\nlast", 1000, "first\n\nlast"},
        WrapCase{"LeadingEmptyParagraphsDropped", "\n\nword", 1000, "word"},
        WrapCase{"OverWideWordStandsAlone", "a verylongword b", widthOf("a b"), "a\nverylongword\nb"},
        // The first word of the second paragraph is too wide: the still
        // empty line is written before it.
        WrapCase{"OverWideFirstWordOfALaterParagraph", "short\nverylongword", widthOf("short"),
                 "short\n\nverylongword"},
        WrapCase{"Cyrillic", "Вход по токену", widthOf("Вход по"), "Вход по\nтокену"}),
    [](const ::testing::TestParamInfo<WrapCase>& testCase) { return std::string(testCase.param.name); });

TEST(ColorizeImage, EveryPixelTakesTheColourAndKeepsItsAlpha)
{
    QImage transparent(8, 8, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    colorizeImage(transparent, QColor(0x11, 0x77, 0x88));
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            ASSERT_EQ(qAlpha(transparent.pixel(x, y)), 0);
        }
    }

    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    image.setPixelColor(1, 0, QColor(0, 255, 0, 128));
    colorizeImage(image, QColor(0x11, 0x77, 0x88));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0x11, 0x77, 0x88, 255));
    const QColor half = image.pixelColor(1, 0);
    EXPECT_EQ(half.alpha(), 128);
    // One step of tolerance, because painting with premultiplied alpha may round. Red 17 at alpha
    // 128 becomes 17 * 128 / 255, rounded to 9, and comes back as 9 * 255 / 128, about 18.
    EXPECT_NEAR(half.red(), 0x11, 1);
    EXPECT_NEAR(half.green(), 0x77, 1);
    EXPECT_NEAR(half.blue(), 0x88, 1);
}

// A square that fills the left half of its 24 x 24 view.
const QByteArray kHalfSquare = "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
                               "<rect width='12' height='24' fill='#117788'/></svg>";

TEST(RenderSvg, TakesThePaintersDeviceRatio)
{
    QSvgRenderer renderer(kHalfSquare);
    for (const double ratio : {1.0, 2.0}) {
        QImage device(100, 100, QImage::Format_ARGB32);
        device.setDevicePixelRatio(ratio);
        QPainter painter(&device);
        const QImage image = renderSvg(renderer, painter, QSize(24, 24));
        // The requested size is logical: at ratio 2 the image has 48 x 48 pixels.
        EXPECT_EQ(image.size(), QSize(24, 24) * ratio);
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        // Drawn over the logical size: the left half filled, the right empty.
        EXPECT_EQ(image.pixelColor(1, image.height() / 2), QColor(0x11, 0x77, 0x88));
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 2, image.height() / 2)), 0);
        // Probes one logical pixel on each side of the square's edge at 12. At ratio 2 these are x
        // = 22 and x = 26, with the edge at 24.
        EXPECT_EQ(qAlpha(image.pixel(static_cast<int>(11 * ratio), 0)), 255);
        EXPECT_EQ(qAlpha(image.pixel(static_cast<int>(13 * ratio), 0)), 0);
    }
}

TEST(RenderSvg, AnEmptyRendererGivesATransparentImage)
{
    QSvgRenderer renderer(QStringLiteral(":images/net_unknown"));
    QImage device(10, 10, QImage::Format_ARGB32);
    QPainter painter(&device);
    const QImage image = renderSvg(renderer, painter, QSize(24, 24));
    EXPECT_EQ(image.size(), QSize(24, 24));
    // A new QImage has undefined pixels, so this holds only if the helper clears the image even
    // when there is nothing to draw.
    EXPECT_EQ(qAlpha(image.pixel(12, 12)), 0);
}

class RoundedPanel : public QWidget {
public:
    explicit RoundedPanel(int radius) : radius_(radius) { resize(40, 30); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintRoundedBackground(painter, radius_, *this, QColor(0x11, 0x77, 0x88));
    }

private:
    int radius_;
};

TEST(PaintRoundedBackground, CutsTheCornersByTheRadius)
{
    for (const int radius : {0, 8}) {
        RoundedPanel panel(radius);
        // grab() runs paintEvent(), and the mask is set during that painting, so it must be read
        // afterwards.
        const QImage painted = panel.grab().toImage();
        const QRegion mask = panel.mask();
        EXPECT_EQ(painted.pixelColor(20, 15), QColor(0x11, 0x77, 0x88)) << radius;
        for (const QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 29), QPoint(39, 29)}) {
            // QWidget::mask() is an empty region when none was set. Radius 0 must therefore still
            // set a mask, one that covers the full rectangle with its corners.
            EXPECT_EQ(mask.contains(corner), radius == 0) << radius << " at " << corner.x() << "," << corner.y();
        }
        // The edges between the corners stay inside.
        for (const QPoint edge : {QPoint(20, 0), QPoint(0, 15), QPoint(39, 15), QPoint(20, 29), QPoint(8, 1)}) {
            // (8, 1) is the closest call: with radius 8 the arc of the top left corner ends at x =
            // 8.
            EXPECT_TRUE(mask.contains(edge)) << radius << " at " << edge.x() << "," << edge.y();
        }
        EXPECT_EQ(mask.boundingRect(), QRect(0, 0, 40, 30));
    }
}

class Dot : public QWidget {
public:
    Dot() { resize(10, 10); }

protected:
    // Covers pixels 4 and 5 in both directions and leaves the rest unpainted for the mask to tell
    // apart.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(4, 4, 2, 2, Qt::black); }
};

TEST(ShapeMask, MarksThePaintedPixelsOnly)
{
    Dot dot;
    const QImage mask = shapeMask(dot).toImage().convertToFormat(QImage::Format_Mono);
    ASSERT_EQ(mask.size(), QSize(10, 10));
    // color1 is the bitmap's "set" colour: black in the image form.
    const auto marked = [&mask](int x, int y) { return QColor(mask.pixel(x, y)) == QColor(Qt::black); };
    EXPECT_TRUE(marked(4, 4));
    EXPECT_TRUE(marked(5, 5));
    EXPECT_FALSE(marked(0, 0));
    EXPECT_FALSE(marked(9, 9));
    // On the same row as the dot, so a mask that spread along the row would fail here.
    EXPECT_FALSE(marked(8, 4));
}

// Counts in the destructor, so a widget that clearLayout() leaves alive shows up as a missing
// deletion.
class Counted : public QWidget {
public:
    explicit Counted(int& deletions) : deletions_(deletions) {}
    ~Counted() override { ++deletions_; }

private:
    int& deletions_;
};

TEST(ClearLayout, DeletesEveryWidgetAndNestedLayoutOnce)
{
    QWidget owner;
    auto* top = new QVBoxLayout(&owner);
    int deletions = 0;
    top->addWidget(new Counted(deletions));
    auto* nested = new QHBoxLayout;
    top->addLayout(nested);
    nested->addWidget(new Counted(deletions));
    auto* deeper = new QVBoxLayout;
    nested->addLayout(deeper);
    deeper->addWidget(new Counted(deletions));
    // Stretches and spacings are layout items with neither widget nor layout, and they have to go
    // as well for count() to reach 0.
    deeper->addStretch();
    top->addSpacing(5);
    // Turns null when the nested layout is deleted, which the widget count alone would not show.
    QPointer<QLayout> watchNested(nested);

    clearLayout(top);
    // No event loop runs before these checks, so the widgets must be deleted at once;
    // deleteLater() would leave the count at 0.
    EXPECT_EQ(deletions, 3);
    EXPECT_EQ(top->count(), 0);
    EXPECT_TRUE(watchNested.isNull());
    EXPECT_TRUE(owner.findChildren<QWidget*>().isEmpty());
    // A null layout must be accepted and do nothing.
    clearLayout(nullptr);
}

TEST(DrawElidedText, ElidesToTheRectangleAtTheRight)
{
    QImage image(200, 40, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(guiFont());
    painter.setPen(Qt::black);
    const QString text = QStringLiteral("Длинный текст, который не помещается");
    const int width = widthOf(QStringLiteral("Длинный"));
    drawElidedText(painter, text, QRect(10, 5, width, 30));
    painter.end();
    // Any pixel that is not pure white counts as ink, antialiased edges included, which is why the
    // image is filled with white first.
    const auto inkInColumns = [&image](int from, int to) {
        for (int x = from; x < to; ++x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixelColor(x, y) != QColor(Qt::white)) {
                    return true;
                }
            }
        }
        return false;
    };
    EXPECT_TRUE(inkInColumns(10, 10 + width));
    // Leaves one column beyond the rectangle for antialiasing; any ink further right means the
    // text was not elided.
    EXPECT_FALSE(inkInColumns(10 + width + 1, 200));
    EXPECT_FALSE(inkInColumns(0, 10));
}

} // namespace
