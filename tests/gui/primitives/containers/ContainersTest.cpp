// Stacked pages addressed by ids and the scroll area with its thin bar.
#include <functional>
#include <map>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include <gtest/gtest.h>

#include "primitives/containers/ScrollArea.h"
#include "primitives/containers/ScrollBar.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/look/GuiParams.h"

namespace {

using Primitives::StackedWidget;

// Runs a stack of pages through scripted steps, then draws a scroll area into an image and
// measures its bar. A table of step lists feeds one parameterised test, which keeps its own record
// of pages by id and compares it with the stack after the last step. Two further tests cover a
// page removed from inside its own signal and the focus proxy. The scroll tests share a fixture
// whose filler height decides whether the content overflows the 100 pixel high area; events must
// be settled after a change before geometry or pixels are read.
struct Step {
    enum Kind { Add, Remove, Show, None } kind;
    int id = 0;
};

// A script and the page id expected at its end, where -1 means that no page is shown.
struct StackCase {
    const char* name;
    std::vector<Step> steps;
    int current;
};

class StackBookkeeping : public ::testing::TestWithParam<StackCase> {};

TEST_P(StackBookkeeping, ShowsThePageTheRulesChoose)
{
    StackedWidget stack;
    std::map<int, QPointer<QWidget>> added; // the latest page under each id
    // Takes removed pages as well as replaced ones. A QPointer turns null when its widget dies, so
    // the test can tell a page awaiting deletion from one already deleted.
    std::vector<QPointer<QWidget>> replaced;
    for (const Step& step : GetParam().steps) {
        switch (step.kind) {
        case Step::Add: {
            // The old page must be noted before addPage puts another under the same id, as its map
            // entry is overwritten just below.
            if (added.count(step.id) && added[step.id]) {
                replaced.push_back(added[step.id]);
            }
            auto* page = new QLabel(QString::number(step.id));
            added[step.id] = page;
            stack.addPage(step.id, page);
            break;
        }
        case Step::Remove:
            // An id never added, such as 7 in the last case, leaves the record alone but still
            // reaches removePage.
            if (added.count(step.id)) {
                replaced.push_back(added[step.id]);
                added.erase(step.id);
            }
            stack.removePage(step.id);
            break;
        case Step::Show:
            stack.showPage(step.id);
            break;
        case Step::None:
            stack.showNone();
            break;
        }
    }
    EXPECT_EQ(stack.currentPage(), GetParam().current);
    for (const auto& [id, page] : added) {
        EXPECT_EQ(stack.page(id), page.data()) << "id " << id;
    }
    // With -1 there is no page to look up, so the checks that dereference it are skipped.
    if (GetParam().current != -1) {
        QWidget* shown = stack.page(GetParam().current);
        // The stack itself is never shown, so isVisible() would be false even for the current
        // page; isVisibleTo() asks whether it would appear if the stack did.
        EXPECT_TRUE(shown->isVisibleTo(&stack));
        EXPECT_EQ(stack.focusProxy(), shown);
        EXPECT_EQ(stack.sizeHint(), shown->sizeHint());
    }
    // Removed and replaced pages go at the next turn of the event loop.
    for (const auto& page : replaced) {
        // Fatal, because the next line dereferences the page. It also proves that the deletion was
        // deferred, not immediate.
        ASSERT_FALSE(page.isNull());
        EXPECT_FALSE(page->isVisibleTo(&stack));
    }
    // No event loop runs here, so the pending deletions are delivered by hand; the null receiver
    // means those of every object.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& page : replaced) {
        EXPECT_TRUE(page.isNull());
    }
}

// The smallest remaining id wins, not the oldest page: with 5, 9 and 3 added and 9 removed, 3 is
// shown. Replacing the current page counts as removing it first, so with 4, 6 and 2 a new page 4
// leaves 2 shown. If 4 was alone, nothing remains and the replacement is shown like a first page.
INSTANTIATE_TEST_SUITE_P(
    Steps, StackBookkeeping,
    ::testing::Values(
        StackCase{"FirstAddShows", {{Step::Add, 1}, {Step::Add, 2}}, 1},
        StackCase{"AfterShowNoneAddShowsNothing", {{Step::None}, {Step::Add, 1}, {Step::Add, 2}}, -1},
        StackCase{"UntilTheLastCurrentPageIsRemoved",
                  {{Step::None}, {Step::Add, 1}, {Step::Show, 1}, {Step::Remove, 1}, {Step::Add, 2}},
                  2},
        StackCase{"RemovingTheCurrentShowsTheSmallestId",
                  {{Step::Add, 5}, {Step::Add, 9}, {Step::Add, 3}, {Step::Show, 9}, {Step::Remove, 9}},
                  3},
        StackCase{"ReplacingTheCurrentShowsTheSmallestRemaining",
                  {{Step::Add, 4}, {Step::Add, 6}, {Step::Add, 2}, {Step::Show, 4}, {Step::Add, 4}},
                  2},
        StackCase{"ReplacingTheOnlyPageShowsTheReplacement", {{Step::Add, 4}, {Step::Add, 4}}, 4},
        StackCase{"ReplacingAnotherKeepsTheCurrent", {{Step::Add, 1}, {Step::Add, 2}, {Step::Add, 2}}, 1},
        StackCase{"LaterPageShownAfterAMiddleOneGoes",
                  {{Step::Add, 1}, {Step::Add, 2}, {Step::Add, 3}, {Step::Remove, 2}, {Step::Add, 4}, {Step::Show, 4}},
                  4},
        StackCase{"RemovingAnUnknownIdDoesNothing", {{Step::Add, 1}, {Step::Remove, 7}}, 1}),
    [](const ::testing::TestParamInfo<StackCase>& testCase) { return std::string(testCase.param.name); });

TEST(StackedWidget, APageRemovedFromItsOwnSignalLivesUntilTheLoopRuns)
{
    StackedWidget stack;
    auto* button = new QPushButton("close");
    QPointer<QPushButton> watch(button);
    // Starts false so that a handler that never ran fails the test too.
    bool aliveInHandler = false;
    QObject::connect(button, &QPushButton::clicked, &stack, [&] {
        stack.removePage(1);
        aliveInHandler = !watch.isNull();
        watch->setText("still here"); // touching the sender is safe
    });
    stack.addPage(1, button);
    stack.addPage(2, new QLabel("other"));
    // click() emits its signal synchronously, so the handler has removed page 1 before the next
    // line runs.
    button->click();
    EXPECT_TRUE(aliveInHandler);
    EXPECT_FALSE(watch.isNull());
    EXPECT_EQ(stack.currentPage(), 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST(StackedWidget, FocusFollowsTheShownPage)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* stack = new StackedWidget;
    layout->addWidget(stack);
    auto* first = new QPushButton("a");
    auto* second = new QPushButton("b");
    stack->addPage(1, first);
    stack->addPage(2, second);
    window.show();
    window.activateWindow();
    // Qt reports a focus widget only for the active window, so the focusWidget() checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    stack->showPage(2);
    EXPECT_EQ(stack->focusProxy(), second);
    // Focus given to the stack is handed on to its proxy, which is why the button ends up with it.
    stack->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), second);
    stack->showPage(1);
    EXPECT_EQ(stack->focusProxy(), first);
    stack->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), first);
}

// A content column whose height the test sets.
class ScrollAreaTest : public ::testing::Test {
protected:
    // Starts with a 50 pixel filler in a 100 pixel high area, so each test begins with nothing to
    // scroll.
    void SetUp() override
    {
        window_.resize(200, 100);
        area_ = new Primitives::ScrollArea(false, &window_);
        area_->setGeometry(0, 0, 200, 100);
        content_ = new QWidget;
        auto* column = new QVBoxLayout(content_);
        column->setContentsMargins(0, 0, 0, 0);
        filler_ = new QWidget;
        filler_->setFixedHeight(50);
        column->addWidget(filler_);
        area_->setContentWidget(content_);
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        settle();
    }

    // A new height travels through posted layout events, and handling one can post another, hence
    // several rounds instead of one.
    static void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
    }

    // Draws the children without the window's background, so a pixel nothing painted keeps the
    // white fill and can be compared exactly.
    QImage picture()
    {
        QImage image(window_.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        window_.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    QWidget window_;
    Primitives::ScrollArea* area_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* filler_ = nullptr;
};

TEST_F(ScrollAreaTest, StyleSheetsAsTheWidgetSetWritesThem)
{
    EXPECT_EQ(area_->styleSheet(),
              "QWidget#ScrollAreaContent { background: transparent; } QScrollArea { background: transparent; }");
    EXPECT_EQ(area_->scrollBar()->styleSheet(), "QScrollBar { background: transparent; }");
    EXPECT_EQ(content_->objectName(), "ScrollAreaContent");
    EXPECT_EQ(area_->scrollBar()->width(), 4);
    EXPECT_EQ(area_->verticalScrollBar(), area_->scrollBar());
    // With the area as its parent, the bar's geometry is in area coordinates. The area sits at (0,
    // 0), so these also serve as image coordinates.
    EXPECT_EQ(area_->scrollBar()->parentWidget(), area_);
    EXPECT_EQ(area_->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(area_->focusPolicy(), Qt::NoFocus);
}

TEST_F(ScrollAreaTest, FittingContentHasNoBarGrownContentNarrowsBesideIt)
{
    EXPECT_FALSE(area_->scrollBar()->hasRange());
    EXPECT_EQ(content_->width(), 200);
    const QImage fits = picture();
    // x is 194, inside the columns 192 to 195 that the bar takes once there is a range.
    EXPECT_EQ(fits.pixelColor(200 - 4 - 2, 50), QColor(Qt::white)) << "a bar drawn with nothing to scroll";

    filler_->setFixedHeight(400);
    settle();
    ASSERT_TRUE(area_->scrollBar()->hasRange());
    // The content gives up the bar's 4 pixels and its 4 pixel margin, leaving 192.
    EXPECT_EQ(content_->width(), 200 - (4 + 4));
    const QRect bar = area_->scrollBar()->geometry();
    EXPECT_EQ(bar.right(), 200 - 4 - 1);
    EXPECT_EQ(bar.width(), 4);

    const QImage scrolls = picture();
    // Blends a colour over the white fill, channel by channel. Red 17 at 81/255 gives 5.4 + 174,
    // truncated to 179.
    const auto over = [](const QColor& top, double alpha) {
        return QColor(static_cast<int>(top.red() * alpha + 255 * (1 - alpha)),
                      static_cast<int>(top.green() * alpha + 255 * (1 - alpha)),
                      static_cast<int>(top.blue() * alpha + 255 * (1 - alpha)));
    };
    const QColor accent(0x11, 0x77, 0x88);
    // Colour id 5 at opacity 0.32: alpha 254 x 0.32, truncated, is 81.
    constexpr double kTrackAlpha = 81.0 / 255;
    const int x = bar.x() + 2;
    // The handle covers the page's share of the track from its top.
    const int track = bar.height() - 16;
    // Pixels of track per scroll unit, with 8 pixels of inset at either end. For a bar 100 high, a
    // maximum of 300 and a page step of 100, the track is 84, k is 0.21 and the handle ends at 8 +
    // 21 = 29.
    const double k = static_cast<double>(track) / (area_->scrollBar()->maximum() + area_->scrollBar()->pageStep());
    const int handleBottom = 8 + static_cast<int>(area_->scrollBar()->pageStep() * k);
    // Allows 3 per channel for rounding in the painter's own blending.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 && std::abs(a.blue() - b.blue()) <= 3;
    };
    EXPECT_TRUE(near(scrolls.pixelColor(x, bar.y() + 12), over(accent, 254.0 / 255)));
    EXPECT_TRUE(near(scrolls.pixelColor(x, bar.y() + handleBottom + 5), over(accent, kTrackAlpha)))
        << scrolls.pixelColor(x, bar.y() + handleBottom + 5).name().toStdString();
    EXPECT_EQ(scrolls.pixelColor(x, bar.y() + 2), QColor(Qt::white)) << "above the track's inset";

    // At the maximum the handle rests on the track's lower end, so the two sample points trade
    // colours.
    area_->scrollBar()->setValue(area_->scrollBar()->maximum());
    settle();
    const QImage scrolled = picture();
    EXPECT_TRUE(near(scrolled.pixelColor(x, bar.y() + bar.height() - 12), over(accent, 254.0 / 255)));
    EXPECT_TRUE(near(scrolled.pixelColor(x, bar.y() + 12), over(accent, kTrackAlpha)));

    filler_->setFixedHeight(50);
    settle();
    EXPECT_FALSE(area_->scrollBar()->hasRange());
    EXPECT_EQ(content_->width(), 200);
}

TEST_F(ScrollAreaTest, TheBarMarginMovesTheBar)
{
    // A margin of 8 puts the bar's last column at 191 and leaves the content 188 wide.
    area_->setScrollBarMargin(8);
    filler_->setFixedHeight(400);
    settle();
    EXPECT_EQ(area_->scrollBar()->geometry().right(), 200 - 8 - 1);
    EXPECT_EQ(content_->width(), 200 - (8 + 4));
    EXPECT_EQ(area_->sizeHint(), content_->sizeHint());
}

} // namespace
