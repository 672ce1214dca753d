// The status pages: what each kind holds, the message line, the progress
// page's time-out and the spinner's colours.
#include <cstdlib>
#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSvgWidget>
#include <QtTest>
#include <gtest/gtest.h>

#include "primitives/backgrounds/VondrelLogo.h"
#include "primitives/buttons/NavigationButton.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/Label.h"

namespace {

using namespace Primitives;

// Tests the status pages and the indicator inside them as shown widgets. A PageCase row pairs a
// factory with what its page must hold; the parameterised test runs once for each row, builds the
// page and compares the two. The other tests build their widgets directly: they compare the
// picture's place with and without a message, shorten the progress page's timer to follow a
// restart and a stop, and read pixels from a grabbed spinner. Events are processed after showing
// and before geometry is read, so that layouts have settled.
struct PageCase {
    const char* name;
    std::function<StatusWidget*(const QString&)> make;
    int indicator;
    const char* buttonText; // null: no button
    bool keyRequest;
};

class StatusPages : public ::testing::TestWithParam<PageCase> {};

bool showsText(const QWidget& page, const QString& text)
{
    // Label has no meta-object of its own: findChildren<Label*> would take
    // every widget for one.
    for (const QWidget* child : page.findChildren<QWidget*>()) {
        const auto* label = dynamic_cast<const Label*>(child);
        // dynamic_cast gives null for a widget that is no Label, so that is tested first.
        // isVisibleTo leaves out a label hidden within the page, whether or not the page itself is
        // shown.
        if (label != nullptr && label->text() == text && label->isVisibleTo(&page)) {
            return true;
        }
    }
    return false;
}

TEST_P(StatusPages, HoldTheLogoTheIndicatorAndTheirButtonOrKeyRequest)
{
    const PageCase& c = GetParam();
    // The factory returns a page without a parent, so the test has to delete it.
    const std::unique_ptr<StatusWidget> page(c.make("Done"));
    page->show();
    QApplication::processEvents();
    EXPECT_EQ(page->size(), QSize(GuiParams::scaled(410), GuiParams::scaled(480)));
    EXPECT_EQ(page->indicator().kind(), c.indicator);
    EXPECT_EQ(page->indicator().message().text(), "Done");
    ASSERT_NE(page->findChild<VondrelLogo*>(), nullptr);
    // Logo above the indicator.
    EXPECT_LT(page->findChild<VondrelLogo*>()->geometry().bottom(), page->indicator().geometry().top());

    const QList<NavigationButton*> buttons = page->findChildren<NavigationButton*>();
    if (c.buttonText == nullptr) {
        EXPECT_TRUE(buttons.isEmpty());
        EXPECT_EQ(page->focusProxy(), nullptr);
    } else {
        ASSERT_EQ(buttons.size(), 1);
        EXPECT_EQ(buttons.first()->caption().text(), Kestrix::trToQString(c.buttonText));
        EXPECT_EQ(page->focusProxy(), buttons.first());
        EXPECT_GT(buttons.first()->geometry().top(), page->indicator().geometry().bottom());
        QSignalSpy clicked(buttons.first(), &QAbstractButton::clicked);
        QTest::keyClick(buttons.first(), Qt::Key_Return);
        EXPECT_EQ(clicked.count(), 1);
    }
    // Compared for every row, so a key request on a page with a button fails too.
    EXPECT_EQ(showsText(*page, Kestrix::trToQString("Press any key to continue")), c.keyRequest);
}

template <typename Page>
std::function<StatusWidget*(const QString&)> maker()
{
    // The function type returns the base pointer, which lets makers for different page classes fit
    // one field of PageCase; the caller owns the new page.
    return [](const QString& message) { return new Page(message); };
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StatusPages,
    ::testing::Values(PageCase{"Loading", maker<LoadingStatusWidget>(), 0, nullptr, false},
                      PageCase{"Success", maker<SuccessStatusWidget>(), 1, "OK", false},
                      PageCase{"Fail", maker<FailStatusWidget>(), 2, "Try again", false},
                      PageCase{"OkFail", maker<OkFailStatusWidget>(), 2, "OK", false},
                      PageCase{"ClickableFail", maker<ClickableFailStatusWidget>(), 2, nullptr, true},
                      PageCase{"ClickableSuccess", maker<ClickableSuccessStatusWidget>(), 1, nullptr, true}),
    [](const ::testing::TestParamInfo<PageCase>& testCase) { return std::string(testCase.param.name); });

TEST(StatusPage, AnEmptyMessageHidesTheLineWhileThePictureKeepsItsPlaceOnThePage)
{
    ClickableSuccessStatusWidget withMessage("Logged in");
    ClickableSuccessStatusWidget without("");
    for (QWidget* page : {static_cast<QWidget*>(&withMessage), static_cast<QWidget*>(&without)}) {
        page->show();
    }
    QApplication::processEvents();
    EXPECT_FALSE(without.indicator().message().isVisible());
    // Mapped to the page, because the picture's own geometry is relative to its parent and would
    // not show the whole indicator moving.
    EXPECT_EQ(without.indicator().picture().mapTo(&without, QPoint(0, 0)),
              withMessage.indicator().picture().mapTo(&withMessage, QPoint(0, 0)));
}

TEST(LoaderWidget, AnEmptyMessageHidesTheLineWhileThePictureKeepsItsPlace)
{
    for (const int kind : {0, 1, 2}) {
        LoaderWidget indicator(kind, "Working");
        indicator.show();
        QApplication::processEvents();
        // Taken while the message is visible, to be compared once the layout has had its chance to
        // close up the hidden line.
        const QRect picture = indicator.picture().geometry();
        EXPECT_TRUE(indicator.message().isVisible());
        indicator.setText("");
        QApplication::processEvents();
        EXPECT_FALSE(indicator.message().isVisible()) << kind;
        EXPECT_EQ(indicator.picture().geometry(), picture) << kind;
        // Kind 0 keeps its picture widget hidden, yet the geometry checked above still holds the
        // spinner's place.
        EXPECT_EQ(indicator.picture().isVisible(), kind != 0) << kind;
        // The spinner turns for as long as it exists; the pictures stand.
        EXPECT_EQ(indicator.rotation().state() == QAbstractAnimation::Running, kind == 0) << kind;
        indicator.setText("Again");
        EXPECT_TRUE(indicator.message().isVisible());
    }
}

TEST(LoadingStatusWidget, TimesOutOnceCountedFromTheLastStartUnlessStopped)
{
    LoadingStatusWidget page("Working");
    EXPECT_EQ(page.timer().interval(), 60000);
    EXPECT_TRUE(page.timer().isSingleShot());
    EXPECT_FALSE(page.timer().isActive());
    QSignalSpy timeouts(&page, &LoadingStatusWidget::timeout);
    QTest::qWait(10);
    EXPECT_EQ(timeouts.count(), 0);

    constexpr int kShortMs = 400;
    page.timer().setInterval(kShortMs);
    page.startTimer();
    // With 400 ms the second start comes about 100 ms after the first. A count from the first
    // would end some 300 ms after the second, below the 360 ms demanded further down.
    QTest::qWait(kShortMs / 4);
    QElapsedTimer sinceLastStart;
    page.startTimer();
    sinceLastStart.start();
    ASSERT_TRUE(timeouts.wait(5 * kShortMs));
    // Not from the first start, which would have come a quarter earlier;
    // the event loop's coarse timers may be a few per cent early.
    EXPECT_GE(sinceLastStart.elapsed(), kShortMs * 9 / 10);
    // Two more intervals, 800 ms: a repeating timer would fire again in that time.
    QTest::qWait(2 * kShortMs);
    EXPECT_EQ(timeouts.count(), 1);

    page.startTimer();
    page.stopTimer();
    QTest::qWait(2 * kShortMs);
    EXPECT_EQ(timeouts.count(), 1);
}

// Over a transparent grab, up to the rounding of premultiplied alpha.
bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2 && std::abs(a.alpha() - b.alpha()) <= 2;
}

TEST(LoaderWidget, SpinnerDrawsTheOuterArcInColour4AndTheInnerInColour5)
{
    LoaderWidget spinner(LoaderWidget::Loading, "");
    spinner.show();
    QApplication::processEvents();
    const QRect picture = spinner.picture().geometry();
    EXPECT_EQ(spinner.outerArc().size(), QSize(60, 60));
    EXPECT_EQ(spinner.innerArc().size(), QSize(28, 28));
    // The rotation is running, so the angle is set just before the grab with no events processed
    // between; otherwise the animation could move the arcs away from the tested points.
    spinner.setAngle(0);
    const QImage image = spinner.grab().toImage();
    // The centre lies 32 down. The outer radius of 30 puts that arc's bottom at 62, so 61 hits it,
    // and the inner radius of 14 puts the other's top at 32 - 14 = 18.
    const int middle = picture.x() + picture.width() / 2;
    // At angle 0 the outer arc leaves out the sector above three o'clock and
    // covers the bottom; the inner one starts at nine o'clock and covers the
    // top.
    EXPECT_TRUE(near(image.pixelColor(middle, picture.y() + 61), VdColor(4).resolve()));
    EXPECT_TRUE(near(image.pixelColor(middle, picture.y() + 18), VdColor(5).resolve()));
    // The gap of the outer arc shows the background, like the centre.
    EXPECT_EQ(image.pixelColor(picture.x() + 52, picture.y() + 8), image.pixelColor(middle, picture.y() + 32));
}

} // namespace
