// The PIN unblock dialog driven as its owner and its user would: the pages
// it goes through, the checks of the entries, the failure pages and keys.
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QtTest>
#include <gtest/gtest.h>

#include "RussianLocale.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/buttons/NavigationButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/dialogs/UnblockPinWidget.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/Label.h"

namespace {

using namespace Primitives;
using Page = UnblockPinWidget::PageId;
using Kestrix::trToQString;

// The dialog shown and active, its signals logged in the order they come,
// each with the PIN-code its owner would read at that moment.
class Harness {
public:
    // Connections are made before the dialog is shown, so nothing it emits from then on is missed.
    // Each handler runs during the emission and reads the PIN-code there, so an entry shows what
    // the dialog's owner would get in its own slot, not what the boxes hold later.
    Harness()
    {
        QObject::connect(&dialog, &UnblockPinWidget::adminPinEntered,
                         [this] { log.push_back(std::string("adminPinEntered ") + dialog.adminPin().c_str()); });
        QObject::connect(&dialog, &UnblockPinWidget::newUserPinEntered,
                         [this] { log.push_back(std::string("newUserPinEntered ") + dialog.newPin().c_str()); });
        QObject::connect(&dialog, &UnblockPinWidget::okButtonClicked, [this] { log.push_back("okButtonClicked"); });
        QObject::connect(&dialog, &UnblockPinWidget::closeButtonClicked,
                         [this] { log.push_back("closeButtonClicked"); });
        QObject::connect(&dialog, &UnblockPinWidget::timeout, [this] { log.push_back("timeout"); });
        dialog.show();
        dialog.activateWindow();
        // Keyboard focus only exists in an active window, and the focus and key checks below
        // depend on it. The check is an EXPECT because the ASSERT macros return from the function
        // and cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    QWidget& page(int id) const { return *dialog.pages().page(id); }
    // click() emits synchronously, so the log and the current page are already up to date when
    // this returns. Only the first button of the type found on the page is pressed.
    void clickSubmit(int id) { page(id).findChild<DialogButton*>()->click(); }
    void clickBack(int id) { page(id).findChild<NavigationButton*>()->click(); }
    // Unlike clickBack, this insists that the page has exactly one navigation button. The
    // assertion leaves only this helper, so on a mismatch nothing is clicked and the calling test
    // carries on with the failure recorded.
    void clickStatusButton(int id)
    {
        const QList<NavigationButton*> buttons = page(id).findChildren<NavigationButton*>();
        ASSERT_EQ(buttons.size(), 1);
        buttons.first()->click();
    }
    void press(Qt::Key key)
    {
        // The key goes where a user's key press would go, to the focused widget. If the focus is
        // nowhere or outside the dialog, the dialog itself gets the key, which lets Escape be
        // tried on pages where no entry box has the focus.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr && dialog.isAncestorOf(focus) ? focus : &dialog, key);
    }
    // Typing adds to what the box already holds, so callers rely on it being empty. An empty
    // string types nothing and just submits, which is how the empty-box check is reached.
    void enterAdminPin(const char* pin)
    {
        QTest::keyClicks(&dialog.adminPinBox().edit(), pin);
        clickSubmit(Page::AdminPinPage);
    }
    // Keys are sent straight to each edit, so the result does not depend on which box has the
    // focus. Either string may be empty, which leaves that box as it was before the submit.
    void enterNewPin(const char* pin, const char* repeated)
    {
        QTest::keyClicks(&dialog.newPinBox().edit(), pin);
        QTest::keyClicks(&dialog.repeatPinBox().edit(), repeated);
        clickSubmit(Page::NewPinPage);
    }
    // The cast is unchecked: id must name the progress, success or failure page, never one of the
    // two entry pages.
    const LoaderWidget& indicator(int id) const { return static_cast<StatusWidget&>(page(id)).indicator(); }
    LoadingStatusWidget& progressPage() const { return static_cast<LoadingStatusWidget&>(page(Page::ProgressPage)); }

    UnblockPinWidget dialog;
    // Setup steps log their signals here too, so tests clear it after reaching their starting page
    // and then compare only what the event under test emitted.
    std::vector<std::string> log;
};

// These steps bring a fresh Harness to a given page, and the later ones build on the earlier ones.
// They play both parts: the user typing and clicking, and the owner answering through the show
// functions.
const auto onAdminPin = [](Harness&) {};
// Submitting leaves the dialog on the progress page. It stays there until the owner answers, since
// nothing in the test checks the PIN-code for real.
const auto onCheckingAdminPin = [](Harness& h) { h.enterAdminPin("87654321"); };
const auto onNewPin = [](Harness& h) {
    h.enterAdminPin("87654321");
    h.dialog.showNewPinPage();
};
const auto onUnblocking = [](Harness& h) {
    onNewPin(h);
    h.enterNewPin("1234", "1234");
};
const auto onSuccess = [](Harness& h) {
    onUnblocking(h);
    h.dialog.showSuccess();
};
const auto onFailure = [](Harness& h) {
    onUnblocking(h);
    // The error is handed over before the failure page appears. It is not shown on that page but
    // waits under the new PIN-code box until Try again leads back there.
    h.dialog.showNewPinError("Couldn't change PIN-code");
    // A null message makes the page fall back to its standard text, "PIN-code has not been
    // unblocked".
    h.dialog.showFailure(QString());
};

// One row of the state table: reach pageBefore through before, run event, then expect pageAfter
// and exactly the signals in emitted.
struct StateCase {
    const char* name;
    std::function<void(Harness&)> before;
    int pageBefore;
    std::function<void(Harness&)> event;
    int pageAfter;
    // Compared as a whole, so order, repetition and the PIN-code after the signal's name all
    // count. An empty list demands that the event emits none of the logged signals.
    std::vector<std::string> emitted;
};

// The pages only move forward on their own when valid entries are submitted; the other moves come
// from the owner's calls or from Try again. Closing is only requested by a signal, so rows for
// Escape and Back expect the page to stay.
const StateCase kStates[] = {
    {"ContinueWithAPin", onAdminPin, Page::AdminPinPage, [](Harness& h) { h.enterAdminPin("87654321"); },
     Page::ProgressPage, {"adminPinEntered 87654321"}},
    {"EnterWithAPin", onAdminPin, Page::AdminPinPage,
     [](Harness& h) {
         QTest::keyClicks(&h.dialog.adminPinBox().edit(), "87654321");
         // The focus is put on the box and not on its edit, so this row also covers the box
         // passing the focus and the key on to where they are handled.
         h.dialog.adminPinBox().setFocus();
         h.press(Qt::Key_Return);
     },
     Page::ProgressPage, {"adminPinEntered 87654321"}},
    {"ContinueWithTheBoxEmpty", onAdminPin, Page::AdminPinPage, [](Harness& h) { h.enterAdminPin(""); },
     Page::AdminPinPage, {}},
    {"AdminPinAccepted", onCheckingAdminPin, Page::ProgressPage, [](Harness& h) { h.dialog.showNewPinPage(); },
     Page::NewPinPage, {}},
    {"AdminPinRefused", onCheckingAdminPin, Page::ProgressPage,
     [](Harness& h) {
         h.dialog.showAdminPinError("Wrong administrator PIN-code");
         // The refusal takes two calls, the error first and then the way back to the page. Setting
         // the error alone is not relied on to leave the progress page.
         h.dialog.showAdminPinPage();
     },
     Page::AdminPinPage, {}},
    {"AdminPinRefusedForGood", onCheckingAdminPin, Page::ProgressPage,
     [](Harness& h) {
         h.dialog.showAdminPinError("Administrator PIN-code is blocked");
         // The final form of the failure page is chosen before the page is shown, as an owner
         // would do when another attempt makes no sense.
         h.dialog.useFinalFailurePage();
         h.dialog.showFailure(QString());
     },
     Page::FailurePage, {}},
    {"UnblockWithValidEntries", onNewPin, Page::NewPinPage, [](Harness& h) { h.enterNewPin("1234", "1234"); },
     Page::ProgressPage, {"newUserPinEntered 1234"}},
    {"EnterInTheRepeatBox", onNewPin, Page::NewPinPage,
     [](Harness& h) {
         QTest::keyClicks(&h.dialog.newPinBox().edit(), "1234");
         QTest::keyClicks(&h.dialog.repeatPinBox().edit(), "1234");
         h.dialog.repeatPinBox().setFocus();
         // Key_Enter is the keypad key, while the administrator row sends Key_Return, so between
         // them the table covers both.
         h.press(Qt::Key_Enter);
     },
     Page::ProgressPage, {"newUserPinEntered 1234"}},
    {"UnblockWithInvalidEntries", onNewPin, Page::NewPinPage, [](Harness& h) { h.enterNewPin("1234", "4321"); },
     Page::NewPinPage, {}},
    {"PinSet", onUnblocking, Page::ProgressPage, [](Harness& h) { h.dialog.showSuccess(); }, Page::SuccessPage, {}},
    {"PinNotSet", onUnblocking, Page::ProgressPage,
     [](Harness& h) {
         h.dialog.showNewPinError("Couldn't change PIN-code");
         h.dialog.showFailure(QString());
     },
     Page::FailurePage, {}},
    {"TryAgain", onFailure, Page::FailurePage, [](Harness& h) { h.clickStatusButton(Page::FailurePage); },
     Page::NewPinPage, {}},
    {"Ok", onSuccess, Page::SuccessPage, [](Harness& h) { h.clickStatusButton(Page::SuccessPage); },
     Page::SuccessPage, {"okButtonClicked"}},
    {"TimeOut", onUnblocking, Page::ProgressPage,
     [](Harness& h) {
         // The interval is shortened first and the timer started afterwards, so the test need not
         // wait for the dialog's own time-out.
         h.progressPage().timer().setInterval(50);
         h.progressPage().startTimer();
         // Waiting 300 ms at an interval of 50 ms leaves room for about six firings. The row
         // expects a single "timeout", so it also shows that the timer does not repeat.
         QTest::qWait(300);
     },
     Page::ProgressPage, {"timeout"}},
    {"EscapeOnAdminPin", onAdminPin, Page::AdminPinPage, [](Harness& h) { h.press(Qt::Key_Escape); },
     Page::AdminPinPage, {"closeButtonClicked"}},
    {"BackOnAdminPin", onAdminPin, Page::AdminPinPage, [](Harness& h) { h.clickBack(Page::AdminPinPage); },
     Page::AdminPinPage, {"closeButtonClicked"}},
    {"EscapeOnNewPin", onNewPin, Page::NewPinPage, [](Harness& h) { h.press(Qt::Key_Escape); }, Page::NewPinPage,
     {"closeButtonClicked"}},
    {"BackOnNewPin", onNewPin, Page::NewPinPage, [](Harness& h) { h.clickBack(Page::NewPinPage); },
     Page::NewPinPage, {"closeButtonClicked"}},
    {"EscapeOnProgress", onUnblocking, Page::ProgressPage, [](Harness& h) { h.press(Qt::Key_Escape); },
     Page::ProgressPage, {}},
    {"EscapeOnSuccess", onSuccess, Page::SuccessPage, [](Harness& h) { h.press(Qt::Key_Escape); },
     Page::SuccessPage, {"closeButtonClicked"}},
    {"EscapeOnFailure", onFailure, Page::FailurePage, [](Harness& h) { h.press(Qt::Key_Escape); },
     Page::FailurePage, {"closeButtonClicked"}},
};

class UnblockStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(UnblockStates, MoveAsTheTableSaysWithTheirSignalsInOrder)
{
    const StateCase& c = GetParam();
    Harness h;
    c.before(h);
    // Fatal on purpose: if the setup ended on another page, the outcome of the event would say
    // nothing about this row.
    ASSERT_EQ(h.dialog.currentPage(), c.pageBefore);
    // Drops what the setup emitted. For PinSet, for example, that is "adminPinEntered 87654321"
    // and "newUserPinEntered 1234".
    h.log.clear();
    c.event(h);
    EXPECT_EQ(h.dialog.currentPage(), c.pageAfter);
    EXPECT_EQ(h.log, c.emitted);
    // The time-out runs while the progress page shows, until it fires.
    EXPECT_EQ(h.progressPage().timer().isActive(),
              c.pageAfter == Page::ProgressPage && c.emitted != std::vector<std::string>{"timeout"});
}

INSTANTIATE_TEST_SUITE_P(Table, UnblockStates, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateCase>& testCase) {
                             // The row's name becomes part of the test's name, so it must be
                             // unique in the table and made of letters, digits and underscores.
                             return std::string(testCase.param.name);
                         });

struct EntryCase {
    const char* name;
    const char* pin;
    const char* repeated;
    // Selects the box that must carry the error and the focus; the other one must then show no
    // error.
    bool repeatBoxBlamed;
    // The untranslated source text. The test passes it through trToQString, so the comparison
    // holds in whichever language is active.
    const char* error;
};

// The rows fix the order of the checks. With "1234" and an empty repeat the entries also differ,
// yet the empty field is what gets reported; the mismatch text appears only when both boxes are
// filled.
const EntryCase kEntries[] = {
    {"EmptyNewPin", "", "1234", false, "PIN-code field doesn't filled"},
    {"EmptyRepeatBeforeAMismatch", "1234", "", true, "PIN-code field doesn't filled"},
    {"Mismatch", "1234", "1243", true, "PIN-codes don't match"},
};

class UnblockEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(UnblockEntries, AreReportedUnderTheirBoxWithTheFocusThere)
{
    const EntryCase& c = GetParam();
    Harness h;
    onNewPin(h);
    h.log.clear();
    h.enterNewPin(c.pin, c.repeated);
    EXPECT_EQ(h.dialog.currentPage(), Page::NewPinPage);
    // Refused entries must not reach the owner, so no newUserPinEntered may be logged.
    EXPECT_TRUE(h.log.empty());
    PasswordBox& blamed = c.repeatBoxBlamed ? h.dialog.repeatPinBox() : h.dialog.newPinBox();
    PasswordBox& other = c.repeatBoxBlamed ? h.dialog.newPinBox() : h.dialog.repeatPinBox();
    EXPECT_TRUE(blamed.hasError());
    // isVisible() is true only if the line and all its parents are shown, so this also proves that
    // the message stands on the page the user is looking at.
    EXPECT_TRUE(blamed.messageLine().isVisible());
    EXPECT_EQ(blamed.messageLine().text(), trToQString(c.error));
    EXPECT_TRUE(blamed.edit().hasFocus());
    EXPECT_FALSE(other.hasError());
}

INSTANTIATE_TEST_SUITE_P(Checks, UnblockEntries, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<EntryCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

TEST(UnblockPin, AnEmptyAdministratorPinIsReportedUnderItsBox)
{
    Harness h;
    h.enterAdminPin("");
    EXPECT_TRUE(h.dialog.adminPinBox().hasError());
    EXPECT_EQ(h.dialog.adminPinBox().messageLine().text(), trToQString("PIN-code field doesn't filled"));
    EXPECT_TRUE(h.dialog.adminPinBox().edit().hasFocus());
    EXPECT_TRUE(h.log.empty());
    // A refused PIN-code is shown there too, and the box is emptied.
    h.enterAdminPin("1111");
    // The owner's text is displayed as given, which is why it is compared without trToQString
    // below. It has to survive the change of page that follows.
    h.dialog.showAdminPinError("Can't login as admin");
    h.dialog.showAdminPinPage();
    EXPECT_EQ(h.dialog.adminPinBox().text(), "");
    EXPECT_EQ(h.dialog.adminPinBox().messageLine().text(), "Can't login as admin");
}

TEST(UnblockPin, TryAgainAfterAFailedUnblockShowsTheErrorWithBothBoxesEmpty)
{
    Harness h;
    onFailure(h);
    // onFailure passed a null message, so the standard text is expected here and not the error
    // given to showNewPinError.
    EXPECT_EQ(h.indicator(Page::FailurePage).message().text(), trToQString("PIN-code has not been unblocked"));
    h.clickStatusButton(Page::FailurePage);
    EXPECT_EQ(h.dialog.currentPage(), Page::NewPinPage);
    EXPECT_TRUE(h.dialog.newPinBox().hasError());
    EXPECT_TRUE(h.dialog.newPinBox().messageLine().isVisible());
    EXPECT_EQ(h.dialog.newPinBox().messageLine().text(), "Couldn't change PIN-code");
    EXPECT_EQ(h.dialog.newPinBox().text(), "");
    EXPECT_EQ(h.dialog.repeatPinBox().text(), "");
    // The administrator PIN-code stays for the next attempt.
    EXPECT_EQ(std::string(h.dialog.adminPin().c_str()), "87654321");
}

TEST(UnblockPin, TheFinalFailurePageHasNoButtonAndAsksForAKey)
{
    Harness h;
    onCheckingAdminPin(h);
    // Compared with the ordinary failure page, this form drops the Try again button and tells the
    // user to press a key instead.
    h.dialog.useFinalFailurePage();
    h.dialog.showFailure("The device might have been disconnected");
    EXPECT_EQ(h.dialog.currentPage(), Page::FailurePage);
    QWidget& page = h.page(Page::FailurePage);
    EXPECT_TRUE(page.findChildren<NavigationButton*>().isEmpty());
    EXPECT_EQ(h.indicator(Page::FailurePage).message().text(), "The device might have been disconnected");
    bool asksForAKey = false;
    for (const QWidget* child : page.findChildren<QWidget*>()) {
        const auto* label = dynamic_cast<const Label*>(child);
        // isVisibleTo() asks whether the label would show along with the page, so a hint that
        // exists but is hidden does not count.
        asksForAKey = asksForAKey || (label != nullptr && label->isVisibleTo(&page) &&
                                      label->text() == trToQString("Press any key to continue"));
    }
    EXPECT_TRUE(asksForAKey);
    // A second call with a null message must bring back the standard text and not keep the one
    // shown before.
    h.dialog.showFailure(QString());
    EXPECT_EQ(h.indicator(Page::FailurePage).message().text(), trToQString("PIN-code has not been unblocked"));
    EXPECT_FALSE(h.dialog.isSuccessShown());
}

TEST(UnblockPin, TryAgainOutsideTheProgressAndFailurePagesTimesOut)
{
    Harness h;
    onFailure(h);
    // The button is fetched while its page is showing and kept by reference. click() works on a
    // hidden button as long as it is enabled, so it can still be pressed after the dialog has
    // moved away.
    auto& tryAgain = *h.page(Page::FailurePage).findChild<NavigationButton*>();
    h.dialog.showAdminPinPage();
    h.log.clear();
    tryAgain.click();
    EXPECT_EQ(h.log, std::vector<std::string>{"timeout"});
}

TEST(UnblockPin, EnterSubmitsThePageWhoseBoxHasTheFocus)
{
    Harness h;
    QTest::keyClicks(&h.dialog.adminPinBox().edit(), "87654321");
    h.dialog.newPinBox().setFocus();
    // The dialog is still on the administrator page with a filled box there. Only the focus points
    // to the new PIN-code box, so this shows that the focus and not the current page decides what
    // Enter submits.
    h.press(Qt::Key_Return);
    // The new PIN-code box is empty: its page's checks ran, not the
    // administrator's.
    EXPECT_TRUE(h.dialog.newPinBox().hasError());
    EXPECT_TRUE(h.log.empty());
    h.dialog.adminPinBox().setFocus();
    h.press(Qt::Key_Return);
    EXPECT_EQ(h.log, std::vector<std::string>{"adminPinEntered 87654321"});
}

TEST(UnblockPin, ButtonsTakeNoFocusAndTheDialogIsTwoPixelsLargerThanThePages)
{
    UnblockPinWidget dialog;
    // The size is already set by the constructor, as the dialog is never shown here. Both numbers
    // go through scaled(), so the check follows the scale factor.
    EXPECT_EQ(dialog.size(), QSize(GuiParams::scaled(412), GuiParams::scaled(482)));
    for (const int id : {Page::AdminPinPage, Page::NewPinPage}) {
        QWidget& page = *dialog.pages().page(id);
        for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
            // Only these two types are held to the rule; other buttons inside the pages are passed
            // over. With no focus policy a click leaves the focus in the entry box, on which the
            // handling of Enter depends.
            if (dynamic_cast<DialogButton*>(button) != nullptr || dynamic_cast<NavigationButton*>(button) != nullptr) {
                EXPECT_EQ(button->focusPolicy(), Qt::NoFocus) << id;
            }
        }
    }
}

// Once the unblocking has ended, nothing reads the PIN-codes again: they
// must not wait in the hidden entry pages for the owner to delete the
// dialog.
TEST(UnblockPin, TheEndPagesLeaveNoPinInTheBoxes)
{
    const std::function<void(Harness&)> endings[] = {
        [](Harness& h) {
            onUnblocking(h);
            h.dialog.showSuccess();
        },
        [](Harness& h) {
            onUnblocking(h);
            // The final page matters here: after an ordinary failure the administrator PIN-code is
            // kept for the next attempt, so its box would not have to be empty.
            h.dialog.useFinalFailurePage();
            h.dialog.showFailure("PIN-code has not been unblocked");
        },
        [](Harness& h) {
            // Leaves a half-typed entry in a box whose page is never submitted, to show that the
            // clearing covers every box and not just the one last used.
            QTest::keyClicks(&h.dialog.newPinBox().edit(), "12");
            onCheckingAdminPin(h);
            h.dialog.useFinalFailurePage();
            h.dialog.showFailure(QString());
        },
    };
    for (const auto& end : endings) {
        Harness h;
        end(h);
        EXPECT_EQ(h.dialog.adminPinBox().text(), "");
        EXPECT_EQ(h.dialog.newPinBox().text(), "");
        EXPECT_EQ(h.dialog.repeatPinBox().text(), "");
    }
}

TEST(UnblockPin, ShowsItsTextsInEnglishAndRussian)
{
    // All members have the same type and are filled by position, so a swapped pair in the calls
    // below would compile and only show up as a failed comparison.
    struct Expected {
        const char* title;
        const char* admin;
        const char* newPin;
        const char* repeat;
        const char* progress;
        const char* success;
        const char* failure;
        const char* empty;
    };
    const auto check = [](const Expected& e) {
        // A new dialog is built on each call, so its texts are taken in the language active at
        // that moment.
        UnblockPinWidget dialog;
        const auto message = [&dialog](int id) {
            return static_cast<StatusWidget*>(dialog.pages().page(id))->indicator().message().text();
        };
        for (const int id : {Page::AdminPinPage, Page::NewPinPage}) {
            bool titled = false;
            for (const QWidget* child : dialog.pages().page(id)->findChildren<QWidget*>()) {
                const auto* label = dynamic_cast<const Label*>(child);
                // The title has no accessor used here, so any label on the page with the right
                // text will do. The texts are decoded as UTF-8 because of the Russian literals.
                titled = titled || (label != nullptr && label->text() == QString::fromUtf8(e.title));
            }
            EXPECT_TRUE(titled) << id;
        }
        EXPECT_EQ(dialog.adminPinBox().edit().placeholder(), QString::fromUtf8(e.admin));
        EXPECT_EQ(dialog.newPinBox().edit().placeholder(), QString::fromUtf8(e.newPin));
        EXPECT_EQ(dialog.repeatPinBox().edit().placeholder(), QString::fromUtf8(e.repeat));
        EXPECT_EQ(message(Page::ProgressPage), QString::fromUtf8(e.progress));
        EXPECT_EQ(message(Page::SuccessPage), QString::fromUtf8(e.success));
        EXPECT_EQ(message(Page::FailurePage), QString::fromUtf8(e.failure));
        // Submitting the untouched page triggers the empty-field message, the one text that is not
        // there from the start.
        dialog.pages().page(Page::AdminPinPage)->findChild<DialogButton*>()->click();
        EXPECT_EQ(dialog.adminPinBox().messageLine().text(), QString::fromUtf8(e.empty));
    };
    check({"Unblock PIN-code", "Administrator PIN-code", "New PIN-code", "Repeat new PIN-code",
           "Unblocking PIN-code...", "PIN-code has been unblocked", "PIN-code has not been unblocked",
           "PIN-code field doesn't filled"});
    // Created only after the English check and kept to the end of the test, so the second dialog
    // is built while it exists.
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    check({"Разблокировка ПИН-кода", "ПИН-код администратора", "Новый ПИН-код", "Повторите новый ПИН-код",
           "ПИН-код разблокируется...", "ПИН-код разблокирован", "ПИН-код не разблокирован",
           "Поле ПИН-кода не заполнено"});
}

} // namespace
