// Animated buttons sampled over time, the state priority, presses on
// disabled buttons, Enter, and the icon widgets (coloured SVG, arrow,
// spinner).
#include <algorithm>
#include <vector>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>
#include <gtest/gtest.h>

#include "TempDir.h"
#include "primitives/actionbar/MiniLoaderWidget.h"
#include "primitives/buttons/AnimatedButton.h"
#include "primitives/buttons/ArrowButton.h"
#include "primitives/buttons/ColoredSvg.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/VdColor.h"

namespace {

using Primitives::AnimatedButton;

// Two animated colours; every value written is kept for the test to read.
class SampledButton : public AnimatedButton {
    Q_OBJECT
    Q_PROPERTY(VdColor background READ background WRITE setBackground)
    Q_PROPERTY(VdColor foreground READ foreground WRITE setForeground)

public:
    using AnimatedButton::AnimatedButton;

    VdColor background() const { return background_; }
    // The animation writes through the property and so ends up here. Keeping the resolved colour
    // of each write gives the tests the whole course of an animation and not just its end.
    void setBackground(const VdColor& color)
    {
        background_ = color;
        backgrounds.push_back(color.resolve());
    }
    VdColor foreground() const { return foreground_; }
    void setForeground(const VdColor& color) { foreground_ = color; }

    // Also holds the colours that a test or jumpToState() sets, not just animated steps.
    std::vector<QColor> backgrounds;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), background_.resolve()); }

private:
    VdColor background_{QColor(0, 0, 0)};
    VdColor foreground_{QColor(0, 0, 0)};
};

// Wraps a fixed colour as a variant, the form in which the animation tables take their values. A
// fixed colour does not change with the theme, so the tests can compare exact numbers.
QVariant fixed(int red, int green, int blue) { return QVariant::fromValue(VdColor(QColor(red, green, blue))); }

// A shown window with the button in it. Enter and leave are delivered as
// the application delivers them when the pointer crosses the button.
class ButtonWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_.resize(200, 100);
        button_ = new SampledButton(&window_);
        button_->setGeometry(10, 10, 60, 30);
        window_.show();
        // A failed assertion in SetUp() keeps the test body from running, so no test works on a
        // window that has not appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    void enter()
    {
        // Sending the event by hand does not set this attribute, and the button's state depends on
        // it. It is set first, so that the handler already finds the new value.
        button_->setAttribute(Qt::WA_UnderMouse, true);
        // Point (5, 5) in the button is (15, 15) in the window, as the button lies at (10, 10).
        QEnterEvent event(QPointF(5, 5), QPointF(15, 15), button_->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(button_, &event);
    }
    void leave()
    {
        button_->setAttribute(Qt::WA_UnderMouse, false);
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(button_, &event);
    }

    // Owns the button as its child, so button_ is valid until the fixture is destroyed and must
    // not be deleted by a test.
    QWidget window_;
    SampledButton* button_ = nullptr;
};

TEST_F(ButtonWindow, AQuickHoverRunsToItsEndThenBackToNormalExactly)
{
    button_->addPropertyAnimation("background", 120,
                                  {{AnimatedButton::Normal, fixed(0, 0, 0)}, {AnimatedButton::Hovered, fixed(200, 0, 0)}});
    // Puts the button on the normal colour without an animation, so the recorded rise starts from
    // black.
    button_->jumpToState();
    QSignalSpy finished(button_, &AnimatedButton::animFinished);
    enter();
    ASSERT_EQ(button_->state(), AnimatedButton::Hovered);
    // Leaves after about 20 of 120 ms, while the hover animation is still on its way up.
    QTest::qWait(20);
    leave();
    ASSERT_EQ(button_->state(), AnimatedButton::Normal);
    // Two animations are awaited, the hover run to its end and the way back. The loop also copes
    // with both ending within one wait.
    while (finished.count() < 2) {
        ASSERT_TRUE(finished.wait(2000));
    }

    const std::vector<QColor>& samples = button_->backgrounds;
    // The first sample with the highest red splits the record in two: up to it red may not fall,
    // after it red may not rise.
    const auto peak = std::max_element(samples.begin(), samples.end(),
                                       [](const QColor& a, const QColor& b) { return a.red() < b.red(); });
    EXPECT_EQ(peak->red(), 200) << "the hover animation stopped half-way";
    EXPECT_TRUE(std::is_sorted(samples.begin(), peak + 1,
                               [](const QColor& a, const QColor& b) { return a.red() < b.red(); }));
    EXPECT_TRUE(std::is_sorted(peak, samples.end(), [](const QColor& a, const QColor& b) { return a.red() > b.red(); }));
    // At least two samples after the peak are needed; a plain jump back to black would leave one.
    EXPECT_GT(samples.end() - peak, 2) << "no way back was animated";
    EXPECT_EQ(button_->background().fixedColor, QColor(0, 0, 0));
    // Leaves time for a surplus signal, which would raise the count to 3.
    QTest::qWait(50);
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(ButtonWindow, ACheckFromTheProgramRestartsRunningAnimationsAtOnce)
{
    button_->setCheckable(true);
    button_->addPropertyAnimation("background", 400,
                                  {{AnimatedButton::Normal, fixed(0, 0, 0)},
                                   {AnimatedButton::Hovered, fixed(200, 0, 0)},
                                   {AnimatedButton::Checked, fixed(0, 0, 200)}});
    button_->jumpToState();
    enter();
    QTest::qWait(60);
    leave();
    // Taken while the hover animation of 400 ms is still running, as the mark to measure the turn
    // against.
    const int redAtCheck = button_->background().resolve().red();
    // With red still at 0 the comparison below could not succeed, so the test stops here instead.
    ASSERT_GT(redAtCheck, 0);
    button_->setChecked(true);
    ASSERT_EQ(button_->state(), AnimatedButton::Checked);
    QTest::qWait(80);
    const QColor moving = button_->background().resolve();
    // Had the hover run continued, red would have gone on rising. Less red and some blue together
    // show that the button is already heading for the checked colour.
    EXPECT_LT(moving.red(), redAtCheck) << "still heading for the hover colour";
    EXPECT_GT(moving.blue(), 0);
    // Attached after the restart, so the signal it waits for is the end of the run towards the
    // checked colour.
    QSignalSpy finished(button_, &AnimatedButton::animFinished);
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(button_->background().fixedColor, QColor(0, 0, 200));
}

TEST_F(ButtonWindow, CheckedByAClickItStaysHoveredUntilTheMouseLeaves)
{
    button_->setCheckable(true);
    button_->addPropertyAnimation("background", 300,
                                  {{AnimatedButton::Normal, fixed(0, 0, 0)},
                                   {AnimatedButton::Hovered, fixed(200, 0, 0)},
                                   {AnimatedButton::Checked, fixed(0, 0, 200)}});
    button_->jumpToState();
    enter();
    QTest::mouseClick(button_, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(button_->isChecked());
    // Hovered ranks above Checked, and the pointer is still over the button after the click.
    EXPECT_EQ(button_->state(), AnimatedButton::Hovered);
    QTest::qWait(40);
    // The normal and hovered colours have no blue, so any blue at all would come from the checked
    // one.
    EXPECT_EQ(button_->background().resolve().blue(), 0) << "checked colours while still hovered";
    leave();
    EXPECT_EQ(button_->state(), AnimatedButton::Checked);
    // Forced: the hover animation gives way at once.
    QTest::qWait(60);
    EXPECT_GT(button_->background().resolve().blue(), 0);
    // The spy starts after leave(), so it waits for the end of the checked animation and not for
    // an earlier one.
    QSignalSpy finished(button_, &AnimatedButton::animFinished);
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(button_->background().fixedColor, QColor(0, 0, 200));
}

TEST_F(ButtonWindow, ATableOfOnlyNormalDrivesEveryStateToIt)
{
    button_->setCheckable(true);
    button_->addPropertyAnimation("background", 30, {{AnimatedButton::Normal, fixed(10, 20, 30)}});
    // Moves the colour far from the table's value, so that reaching (10, 20, 30) proves that an
    // animation ran.
    button_->setBackground(VdColor(QColor(250, 250, 250)));
    QSignalSpy finished(button_, &AnimatedButton::animFinished);
    enter();
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(button_->background().fixedColor, QColor(10, 20, 30));
    // The unary plus turns the lambdas into function pointers. Without it the two would have
    // different types and could not share one list.
    for (const auto change : {+[](SampledButton& b) { b.setChecked(true); }, +[](SampledButton& b) {
                                  b.setEnabled(false);
                              }}) {
        // Set apart again before each change, since the previous step has already ended on the
        // expected colour.
        button_->setBackground(VdColor(QColor(250, 250, 250)));
        change(*button_);
        ASSERT_TRUE(finished.wait(2000));
        EXPECT_EQ(button_->background().fixedColor, QColor(10, 20, 30)) << button_->state();
    }
}

TEST_F(ButtonWindow, AnimFinishedOncePerAnimationOfAChange)
{
    button_->addPropertyAnimation("background", 40,
                                  {{AnimatedButton::Normal, fixed(0, 0, 0)}, {AnimatedButton::Hovered, fixed(90, 0, 0)}});
    // The lengths differ, 40 and 90 ms, so the two ends come apart and a signal sent once per
    // change would be told from one sent per animation.
    button_->addPropertyAnimation("foreground", 90,
                                  {{AnimatedButton::Normal, fixed(0, 0, 0)}, {AnimatedButton::Hovered, fixed(0, 90, 0)}});
    button_->jumpToState();
    QSignalSpy finished(button_, &AnimatedButton::animFinished);
    enter();
    ASSERT_TRUE(finished.wait(2000));
    // One wait may already have seen both ends. Waiting again in that case would time out and
    // fail.
    if (finished.count() < 2) {
        ASSERT_TRUE(finished.wait(2000));
    }
    // Gives a third signal the time to arrive before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(button_->foreground().fixedColor, QColor(0, 90, 0));
}

// Sets the four inputs directly, without events or animations, and reads the state that results.
TEST(AnimatedButtonState, FollowsThePriorityOrder)
{
    struct Case {
        bool enabled;
        bool down;
        bool underMouse;
        bool checked;
        AnimatedButton::State expected;
    };
    // The rows leave lower-ranking inputs switched on to show which one wins. In the first, down,
    // hovered and checked are all set, but a button that is not enabled must still be Disabled.
    const Case cases[] = {
        {false, true, true, true, AnimatedButton::Disabled}, {true, true, true, true, AnimatedButton::Pressed},
        {true, false, true, true, AnimatedButton::Hovered},  {true, false, false, true, AnimatedButton::Checked},
        {true, false, false, false, AnimatedButton::Normal}, {true, true, false, false, AnimatedButton::Pressed},
    };
    for (const Case& c : cases) {
        // A new button for each case, so no flag is carried over from the one before.
        SampledButton button;
        button.setCheckable(true);
        button.setChecked(c.checked);
        button.setDown(c.down);
        button.setAttribute(Qt::WA_UnderMouse, c.underMouse);
        button.setEnabled(c.enabled);
        EXPECT_EQ(button.state(), c.expected) << c.enabled << c.down << c.underMouse << c.checked;
    }
}

// Counts the presses that come through to it from a child. A press that the child accepts stops
// there and is not counted.
class PressRecorder : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST(AnimatedButtonInput, ADisabledButtonLetsThePressReachItsParent)
{
    for (const bool enabled : {false, true}) {
        PressRecorder parent;
        auto* button = new SampledButton(&parent);
        button->setGeometry(0, 0, 40, 20);
        button->setEnabled(enabled);
        QSignalSpy pressed(button, &QAbstractButton::pressed);
        QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // The press must land in exactly one place: an enabled button emits pressed() and the
        // parent gets nothing, a disabled one stays silent and the parent counts 1.
        EXPECT_EQ(parent.presses, enabled ? 0 : 1);
        EXPECT_EQ(pressed.count(), enabled ? 1 : 0);
    }
}

TEST(AnimatedButtonInput, EnterClicksOnlyWhenAskedTo)
{
    for (const bool clickOnEnter : {false, true}) {
        // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so both have to be
        // tried.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SampledButton button;
            button.setClickOnEnter(clickOnEnter);
            QSignalSpy clicked(&button, &QAbstractButton::clicked);
            QTest::keyClick(&button, key);
            EXPECT_EQ(clicked.count(), clickOnEnter ? 1 : 0) << clickOnEnter << " " << key;
        }
    }
}

// Leaves out the window background by passing DrawChildren alone, so a pixel the widget does not
// paint keeps alpha 0. The tests below use alpha to tell ink from empty space.
QImage renderTransparent(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Left half opaque black, right half white at half opacity.
const char* const kTwoHalves = "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
                               "<rect width='12' height='24' fill='#000'/>"
                               "<rect x='12' width='12' height='24' fill='#fff' fill-opacity='0.5'/></svg>";
// A mark in the top-left corner only.
const char* const kCornerMark = "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
                                "<rect width='8' height='8' fill='#117788'/></svg>";

TEST(ColoredSvg, KeepsTheSvgSizeAndPaintsTheColourWithItsAlpha)
{
    const KestrixTest::TempDir directory;
    const QString path = QString::fromStdString(directory.write("halves.svg", kTwoHalves).string());
    // The size must stay 24 x 24 at factor 2 as well, because it comes from the SVG and not from
    // the scale.
    for (const double factor : {1.0, 2.0}) {
        GuiParams::setScaleFactor(factor);
        Primitives::ColoredSvg icon(path, VdColor(5));
        EXPECT_EQ(icon.size(), QSize(24, 24));
        const QImage image = renderTransparent(icon);
        const QColor opaque = image.pixelColor(4, 12);
        // The mask drops the alpha and compares red, green and blue. The SVG is black here, so the
        // colour has to come from the palette.
        EXPECT_EQ(opaque.rgb() & 0xFFFFFFu, 0x117788u);
        EXPECT_NEAR(opaque.alpha(), 254, 1);
        const QColor half = image.pixelColor(18, 12);
        // Half opacity in the file must survive the recolouring: about 127 of 255. The colour gets
        // a small tolerance too, since rounding at partial alpha can shift it.
        EXPECT_NEAR(half.alpha(), 127, 2);
        EXPECT_NEAR(half.green(), 0x77, 2);
        // Recolours the existing icon, which must show in the next rendering without loading the
        // file again by hand.
        icon.setColor(VdColor(4));
        EXPECT_EQ(renderTransparent(icon).pixelColor(4, 12).rgb() & 0xFFFFFFu, 0xDD2233u);
    }
    // The factor is shared by the whole process and would otherwise reach the tests that follow.
    GuiParams::setScaleFactor(1.0);
}

TEST(ColoredSvg, AnImageThatDoesNotLoadDrawsNothing)
{
    Primitives::ColoredSvg icon(QStringLiteral(":images/net_unknown"), VdColor(5));
    // Given a size by hand, because no image is there to supply one and the pixel read below has
    // to lie inside the widget.
    icon.resize(24, 24);
    const QImage image = renderTransparent(icon);
    EXPECT_EQ(qAlpha(image.pixel(12, 12)), 0);
}

TEST(ArrowButton, CheckedIsTheImageTurnedHalfRound)
{
    const KestrixTest::TempDir directory;
    Primitives::ArrowButton arrow(QString::fromStdString(directory.write("mark.svg", kCornerMark).string()));
    EXPECT_TRUE(arrow.isCheckable());
    EXPECT_EQ(arrow.focusPolicy(), Qt::NoFocus);
    // The sample points below assume this size, so the test stops if it differs.
    ASSERT_EQ(arrow.size(), QSize(24, 24));
    for (const bool checked : {false, true}) {
        arrow.setChecked(checked);
        const QImage image = renderTransparent(arrow);
        // The mark covers the first 8 pixels each way. Half a turn takes pixel (3, 3) to (20, 20),
        // since 23 - 3 = 20, so ink must be at one point and absent at the other.
        EXPECT_EQ(qAlpha(image.pixel(3, 3)), checked ? 0 : 255) << checked;
        EXPECT_EQ(qAlpha(image.pixel(20, 20)), checked ? 255 : 0) << checked;
        const QPoint ink = checked ? QPoint(20, 20) : QPoint(3, 3);
        EXPECT_EQ(image.pixelColor(ink).rgb() & 0xFFFFFFu, 0x117788u) << "keeps the SVG's colour";
    }
}

TEST(MiniLoaderWidget, DrawsItsArcInTheTopLeftSquareInTheAccentColour)
{
    // The first size fits the square exactly; the larger ones show that the arc neither grows nor
    // moves to the centre.
    for (const QSize size : {QSize(24, 24), QSize(60, 40), QSize(100, 100)}) {
        Primitives::MiniLoaderWidget loader;
        loader.resize(size);
        for (const int angle : {0, -90, -200}) {
            loader.setAngle(angle);
            const QImage image = renderTransparent(loader);
            int inked = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    if (pixel.alpha() == 0) {
                        continue;
                    }
                    // Checked for any pixel with ink, however faint, so a smoothed edge may not
                    // leave the 24 x 24 square either.
                    ASSERT_TRUE(x < 24 && y < 24) << x << "," << y << " at " << angle;
                    // The colour is compared on nearly opaque pixels alone, as the smoothed edges
                    // are too faint to give it exactly.
                    if (pixel.alpha() > 250) {
                        ++inked;
                        EXPECT_NEAR(pixel.red(), 0x11, 2);
                        EXPECT_NEAR(pixel.green(), 0x77, 2);
                        EXPECT_NEAR(pixel.blue(), 0x88, 2);
                    }
                }
            }
            // Without this an arc that draws nothing would pass, because the checks above run on
            // inked pixels.
            EXPECT_GT(inked, 10) << angle;
        }
    }
}

TEST(MiniLoaderWidget, TurnsClockwiseByItself)
{
    Primitives::MiniLoaderWidget loader;
    // Nothing starts the loader and it is not shown; running the event loop must be enough to turn
    // it.
    QTest::qWait(100);
    // Clockwise is negative here, as in Qt's arc angles. Above -360 means that less than one full
    // turn has passed.
    EXPECT_LT(loader.angle(), 0);
    EXPECT_GT(loader.angle(), -360);
}

} // namespace

#include "ButtonsTest.moc"
