// The rich-text label: its layout as one table of edge cases, painting in
// the disabled and markup colours, the selection, and the builder.
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QVBoxLayout>
#include <QtTest>
#include <gtest/gtest.h>

#include "primitives/look/GuiParams.h"
#include "primitives/text/Label.h"
#include "primitives/text/LabelBuilder.h"

namespace {

using Primitives::Label;
using Primitives::LabelBuilder;

// Checks labels from outside, through their lines, size hints, selection and rendered pixels.
// Expected sizes are measured with QFontMetrics in the family and 16-pixel size that makeLabel
// also uses, so they follow whichever font is installed. A typical test builds a label with
// makeLabel, then either reads its layout or turns it into an image with paint and searches that
// for a colour. The selection tests add synthetic mouse events, which drag delivers directly to
// the label. The theme in GuiParams is shared by these tests, so one that changes it has to set
// the light theme again.
QFont labelFont()
{
    QFont font(GuiParams::instance().fontFamily());
    font.setPixelSize(16);
    return font;
}

// Bold text has its own advances, so any expected width or x position inside a bold run has to be
// measured with this font and not with labelFont.
QFont boldFont()
{
    QFont font = labelFont();
    font.setWeight(QFont::Bold);
    return font;
}

// The default font is made anew at each call, not during static initialisation, when no
// application object need exist yet.
int widthOf(const QString& text, const QFont& font = labelFont()) { return QFontMetrics(font).horizontalAdvance(text); }
int lineHeight() { return QFontMetrics(labelFont()).height(); }

// The settings run after the text and pixel size are set, so a case can add to them or override
// them. The label has no parent unless the settings give it one, and the returned pointer owns it.
std::unique_ptr<Label> makeLabel(const QString& text, int width, const std::function<void(LabelBuilder&)>& settings)
{
    LabelBuilder builder;
    builder.text(text).pixelSize(16);
    settings(builder);
    std::unique_ptr<Label> label(builder.build());
    label->resize(width, 200);
    return label;
}

// The lines as "fragment|fragment" texts.
std::vector<QString> lineTexts(Label& label)
{
    std::vector<QString> texts;
    for (const Label::Line& line : label.lines()) {
        QStringList parts;
        for (const Label::Fragment& fragment : line.fragments) {
            parts << fragment.text;
        }
        // An empty line gives an empty string whether it holds no fragment or one without text, so
        // the table cannot tell these apart. No text in the table contains the separator itself.
        texts.push_back(parts.join(QLatin1Char('|')));
    }
    return texts;
}

struct LayoutCase {
    const char* name;
    QString text;
    std::function<void(LabelBuilder&)> settings;
    // A function rather than a number, so the width is measured when the test runs.
    std::function<int()> width;
    std::vector<QString> lines;
};

class LabelLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LabelLayout, SplitsTheTextIntoTheseLines)
{
    const LayoutCase& c = GetParam();
    auto label = makeLabel(c.text, c.width(), c.settings);
    EXPECT_EQ(lineTexts(*label), c.lines);
    // Every line counts with the full height, empty ones too: the empty text is one line high, and
    // "one\n\ntwo" is three with no extra space between paragraphs.
    EXPECT_EQ(label->sizeHint().height(), static_cast<int>(c.lines.size()) * lineHeight());
}

const auto plain = [](LabelBuilder&) {};
const auto rich = [](LabelBuilder& b) { b.richText(true); };
const auto wrap = [](LabelBuilder& b) { b.wordWrap(true); };
const auto wrapAndElide = [](LabelBuilder& b) { b.wordWrap(true).elide(true); };
const auto wide = [] { return 1000; };

// GoogleTest evaluates these values while registering the suite, so the application object must
// exist by then: labelFont is called here directly. With room for only "ab cd", "verylongword"
// cannot share a line and, as eliding is off, sticks out whole. With rich text on, the spaces
// beside a tag stay in the outer runs, giving "x ", "word" and " y". Eliding without wrapping cuts
// each paragraph separately, so "second" survives the cut in "first part". At exactly the width of
// the ellipsis, only the ellipsis is left.
INSTANTIATE_TEST_SUITE_P(
    Texts, LabelLayout,
    ::testing::Values(
        LayoutCase{"Empty", "", plain, wide, {""}},
        LayoutCase{"TwoLineFeeds", "one\n\ntwo", plain, wide, {"one", "", "two"}},
        LayoutCase{"BrTagsWithoutRichText", "a<br>b<br/>c<br />d", plain, wide, {"a", "b", "c", "d"}},
        LayoutCase{"TagsAreTextWithRichTextOff", "x <b>word</b>", plain, wide, {"x <b>word</b>"}},
        LayoutCase{"TagsSplitRunsWithRichTextOn", "x <b>word</b> y", rich, wide, {"x |word| y"}},
        LayoutCase{"OverWideWordStaysWhole", "ab verylongword cd", wrap, [] { return widthOf("ab cd"); },
                   {"ab", "verylongword", "cd"}},
        LayoutCase{"WrapKeepsWhatFits", "one two three", wrap, [] { return widthOf("one two"); },
                   {"one two", "three"}},
        LayoutCase{"OverWideWordElidedWhenElidingToo", "verylongword", wrapAndElide,
                   [] { return widthOf("verylo..."); },
                   {Label::elided("verylongword", widthOf("verylo..."), labelFont())}},
        LayoutCase{"ElideDropsTheRestOfTheParagraph", "first part\nsecond", [](LabelBuilder& b) { b.elide(true); },
                   [] { return widthOf("first p..."); },
                   {Label::elided("first part", widthOf("first p..."), labelFont()), "second"}},
        LayoutCase{"ElideBelowTheEllipsisWidthPlusOne", "abcdef", [](LabelBuilder& b) { b.elide(true); },
                   [] { return widthOf("...") + 0; }, {"..."}}),
    [](const ::testing::TestParamInfo<LayoutCase>& testCase) { return std::string(testCase.param.name); });

TEST(LabelElision, KeepsTheLeadingCharactersThatFit)
{
    const QString text = QStringLiteral("Не удалось прочитать учётные записи на токене");
    // The width one pixel above the ellipsis is the tightest: no letter fits in one pixel, so the
    // kept part is empty. The extra 3 pixels and the plain 150 are widths that need not end on a
    // character boundary.
    for (const int width : {widthOf("Не уд..."), widthOf("Не удалось прочит...") + 3, widthOf("...") + 1, 150}) {
        const QString shown = Label::elided(text, width, labelFont());
        // Has to hold before the last three characters are cut off below, or the cut would remove
        // real text.
        ASSERT_TRUE(shown.endsWith("...")) << width;
        const QString kept = shown.left(shown.size() - 3);
        EXPECT_TRUE(text.startsWith(kept)) << width;
        // The kept part and the ellipsis are measured separately and their widths added, so
        // kerning between the last letter and the first dot plays no part.
        EXPECT_LE(widthOf(kept), width - widthOf("...")) << width;
        // One more character would not have fitted.
        EXPECT_GT(widthOf(text.left(kept.size() + 1)), width - widthOf("...")) << width;
    }
    EXPECT_EQ(Label::elided(text, widthOf("..."), labelFont()), "...");
    // A text exactly as wide as the space is returned whole; the ellipsis appears only once
    // something has to go.
    EXPECT_EQ(Label::elided(text, widthOf(text), labelFont()), text);
}

// The first line splits into "a ", "word", " rest " and "bold". The closed colour tag leaves the
// third fragment without a colour, while the open bold tag reaches across the line feed to "next".
// The sizes are asserted first because the checks after them index into the lists.
TEST(LabelMarkup, BoldColourAndAnUnclosedTagCarryOn)
{
    auto label = makeLabel("a <colorId=5>word</colorId> rest <b>bold\nnext", 1000, rich);
    const auto& lines = label->lines();
    ASSERT_EQ(lines.size(), 2u);
    const auto& first = lines[0].fragments;
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[1].text, "word");
    EXPECT_TRUE(first[1].color.useThemeColor);
    EXPECT_EQ(first[1].color.colorId, 5);
    EXPECT_FALSE(first[2].color.isValid());
    EXPECT_EQ(first[3].text, "bold");
    EXPECT_EQ(first[3].font.weight(), QFont::Bold);
    EXPECT_EQ(first[3].width, widthOf("bold", boldFont()));
    EXPECT_EQ(lines[1].fragments.front().text, "next");
    EXPECT_EQ(lines[1].fragments.front().font.weight(), QFont::Bold);
    EXPECT_EQ(first[0].font.weight(), QFont::Normal);
}

// Renders without showing the label. The flags leave out the window background, so the white fill
// remains wherever the label itself draws nothing, and the searches for ink and colour depend on
// that.
QImage paint(Label& label)
{
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Pixels whose green clearly exceeds their red: the teal of colour id 5.
int tealPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // White, black and grey have equal channels and never count; the margin of 30 also
            // keeps out faintly tinted edge pixels.
            count += pixel.green() > pixel.red() + 30 ? 1 : 0;
        }
    }
    return count;
}

TEST(LabelPainting, DisabledDrawsAllTextInTheDisabledColourMarkupToo)
{
    auto label = makeLabel("<colorId=5>Токен</colorId> text", 300, rich);
    label->resize(300, 30);
    // Proves that the enabled label does show teal, without which the zero below would mean
    // nothing.
    EXPECT_GT(tealPixels(paint(*label)), 20);
    label->setEnabled(false);
    const QImage disabled = paint(*label);
    EXPECT_EQ(tealPixels(disabled), 0);
    // A label that painted nothing would also have no teal pixels, so some ink must be found as
    // well.
    bool inked = false;
    for (int y = 0; y < disabled.height(); ++y) {
        for (int x = 0; x < disabled.width(); ++x) {
            inked = inked || disabled.pixelColor(x, y) != QColor(Qt::white);
        }
    }
    EXPECT_TRUE(inked);
}

// GuiParams throws for an unknown id, and Qt does not support exceptions leaving an event handler.
// The label therefore has to drop such an id when it makes its fragments, both above the palette
// (99) and below it (-3).
TEST(LabelPainting, AColourIdOutsideThePaletteIsNoColour)
{
    auto label = makeLabel("<colorId=99>word</colorId> <colorId=-3>more</colorId>", 300, rich);
    label->resize(300, 30);
    for (const Label::Fragment& fragment : label->lines().front().fragments) {
        EXPECT_FALSE(fragment.color.isValid()) << fragment.text.toStdString();
    }
    QImage image;
    EXPECT_NO_THROW(image = paint(*label));
    EXPECT_THROW(GuiParams::instance().color(99), std::runtime_error);
    // And a text colour that cannot resolve falls back instead of throwing.
    label->setTextColor(VdColor(42));
    EXPECT_NO_THROW(paint(*label));
}

TEST(LabelGeometry, AWrappedLabelThatNarrowsGrowsThroughASecondPass)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    Label* label = LabelBuilder().text("one two three").pixelSize(16).wordWrap(true).parent(&window).build();
    column->addWidget(label);
    // The stretch takes the spare height of the window, so the label's height shows what its own
    // layout asks for.
    column->addStretch();
    window.resize(1000, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    EXPECT_EQ(label->height(), lineHeight());

    // Wide enough for "three", the longest word, but not for "one two", so each word gets its own
    // line.
    window.resize(widthOf("three") + 1, 300);
    QApplication::processEvents();
    // The first round gives the label its new width and lets it wrap again; the height that
    // follows from this needs another layout pass, which the second round allows for.
    QApplication::processEvents();
    EXPECT_EQ(label->height(), 3 * lineHeight());
    ASSERT_EQ(label->lines().size(), 3u);
    EXPECT_EQ(label->lines()[2].y - label->lines()[0].y, 2 * lineHeight());
}

TEST(LabelGeometry, RightAlignmentPutsEveryLineEndAtTheBlocksEnd)
{
    auto label = makeLabel("short\nmuch longer line", 300, [](LabelBuilder& b) { b.alignment(Qt::AlignRight | Qt::AlignTop); });
    label->resize(300, 100);
    const auto& lines = label->lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const Label::Line& line : lines) {
        // Each line is shifted by its own width, so the shorter line starts further right instead
        // of sharing the left edge of the longer one.
        EXPECT_EQ(line.x + line.width, 300);
    }
    EXPECT_EQ(lines[1].x, 300 - widthOf("much longer line"));
    EXPECT_EQ(lines[0].y, 0);
}

// The height settled by the builder's 16-pixel font stays when the font grows to 30 pixels. An
// explicit line height of 40 is likewise not replaced by the pixel size set after it: two lines
// give 80.
TEST(LabelGeometry, TheFirstFontChangeFixesTheLineHeight)
{
    Label* label = LabelBuilder().text("a\nb").pixelSize(16).build();
    const std::unique_ptr<Label> owner(label);
    EXPECT_EQ(label->lineHeight(), lineHeight());
    QFont bigger = labelFont();
    bigger.setPixelSize(30);
    label->setFont(bigger);
    EXPECT_EQ(label->lineHeight(), lineHeight());
    EXPECT_EQ(label->sizeHint().height(), 2 * lineHeight());
    Label* pitched = LabelBuilder().text("a\nb").lineHeight(40).pixelSize(16).build();
    const std::unique_ptr<Label> pitchedOwner(pitched);
    EXPECT_EQ(pitched->sizeHint().height(), 80);
}

// Only exact matches count, so pixels covered by glyphs are missing from the set. Comparing two
// sets thus compares the shape of the highlight, not just its size.
std::set<std::pair<int, int>> highlighted(Label& label)
{
    const QImage image = paint(label);
    std::set<std::pair<int, int>> pixels;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == QColor(179, 215, 255)) {
                pixels.emplace(x, y);
            }
        }
    }
    return pixels;
}

void send(Label& label, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, label.mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(&label, &event);
}

// Qt passes the button that changed apart from the buttons held: a move changes none but still
// holds the left one, and a release names the left one while none is held any more.
void drag(Label& label, QPoint from, QPoint to)
{
    send(label, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(label, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send(label, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

TEST(LabelSelection, BothDragDirectionsHighlightTheSameInBothThemes)
{
    ASSERT_TRUE(QGuiApplication::clipboard()->supportsSelection());
    // Known texts in both clipboards, so that the end of the test can show that selecting copies
    // to neither of them.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched too"), QClipboard::Selection);
    for (const Primitives::Theme theme : {Primitives::Theme::Light, Primitives::Theme::Dark}) {
        GuiParams::instance().setTheme(theme);
        auto label = makeLabel("<b>first</b> line\nsecond line", 300,
                               [](LabelBuilder& b) { b.richText(true).selectable(true).alignment(Qt::AlignLeft | Qt::AlignTop); });
        label->resize(300, 3 * lineHeight());
        // The first paint delivers the pending resize, whose new layout
        // would clear a selection made before it.
        paint(*label);
        const QPoint from(widthOf("fi", boldFont()) + 1, lineHeight() / 2);
        const QPoint to(widthOf("seco") + 1, lineHeight() + lineHeight() / 2);

        drag(*label, from, to);
        const auto forwards = highlighted(*label);
        ASSERT_TRUE(label->selectionStart() && label->selectionEnd());
        EXPECT_EQ(label->selectionStart()->index, 2);
        // Not counted from the start of the whole text: "seco" gives 4 although the first line
        // comes before it.
        EXPECT_EQ(label->selectionEnd()->index, 4);
        drag(*label, to, from);
        const auto backwards = highlighted(*label);
        // Two empty sets would also be equal, so the highlight must exist before the comparison
        // says anything.
        EXPECT_FALSE(forwards.empty());
        EXPECT_EQ(forwards, backwards);
        // From "fi|rst" to "seco|nd": both lines are marked.
        EXPECT_TRUE(forwards.count({widthOf("fi", boldFont()) + 2, 2}));
        EXPECT_TRUE(forwards.count({widthOf("se") , lineHeight() + 2}));
        EXPECT_FALSE(forwards.count({widthOf("second") + 2, lineHeight() + 2}));

        // A move of less than four pixels is no drag.
        drag(*label, from, from + QPoint(2, 1));
        EXPECT_FALSE(label->selectionEnd());

        // Selects again, as the short move left no selection for the loss of focus to clear.
        drag(*label, from, to);
        QFocusEvent focusOut(QEvent::FocusOut);
        QApplication::sendEvent(label.get(), &focusOut);
        EXPECT_FALSE(label->selectionStart());
        EXPECT_TRUE(highlighted(*label).empty());
    }
    GuiParams::instance().setTheme(Primitives::Theme::Light);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("untouched too"));
}

// Focus and selection belong together: a selection is cleared by losing focus, so a label that can
// hold one must be able to take focus by a click. Switching the label to selectable later changes
// the policy too.
TEST(LabelSelection, OnlyASelectableLabelTakesFocusAndSelects)
{
    auto label = makeLabel("some text", 300, plain);
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    drag(*label, QPoint(2, 5), QPoint(60, 5));
    EXPECT_FALSE(label->selectionStart());
    label->setSelectable(true);
    EXPECT_EQ(label->focusPolicy(), Qt::ClickFocus);
}

// The family is never set here, so it has to come from the builder itself. Without a parent
// nothing else deletes the label, hence the owning pointer.
TEST(LabelBuilderTest, BuildsInTheGuiFamily)
{
    Label* label = LabelBuilder().text("x").weight(QFont::Medium).style(QFont::StyleItalic).pixelSize(20).build();
    const std::unique_ptr<Label> owner(label);
    EXPECT_EQ(label->font().family(), GuiParams::instance().fontFamily());
    EXPECT_EQ(label->font().weight(), QFont::Medium);
    EXPECT_EQ(label->font().pixelSize(), 20);
    EXPECT_TRUE(label->font().italic());
    EXPECT_EQ(label->parent(), nullptr);
}

} // namespace
