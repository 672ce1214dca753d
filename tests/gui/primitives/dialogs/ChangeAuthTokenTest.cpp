// The secret change dialog driven as its owner and its user would: the
// pages it goes through, the checks of the entries, what failures leave
// behind, the time-out and its texts.
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>
#include <gtest/gtest.h>

#include "KeyWaitWatcher.h"
#include "RussianLocale.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/buttons/NavigationButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/ChangeAuthTokenWidget.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/records/AuthTokDesc.h"
#include "primitives/text/Label.h"

namespace {

using namespace Primitives;
using Page = ChangeAuthTokenWidget::PageId;

// Drives the dialog that changes a PIN code or password, through its widgets and its owner's
// calls, and checks pages, signals, errors and texts. A harness shows the dialog and writes
// requests, endings and key waits into one log, so their order can be compared as a list of
// strings. Tables of page moves, wrong entries and failures feed parameterised tests; single tests
// cover late failures, deletion by the owner and the clearing of secrets. The last part compares
// the wording in two languages, with the translation in place before a dialog is built.
std::string describe(const AuthTokDesc& desc)
{
    return "request type=" + std::to_string(desc.type) + " secret=" + std::string(desc.secret.c_str()) +
           " otp=" + (desc.otp ? std::string(desc.otp->c_str()) : std::string("none"));
}

// Polls every 10 ms through qWait, which keeps timers and posted events running. The condition is
// asked once more for the result, so it must stay true once it has become true; false means that
// the limit passed.
bool waitUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < limitMs) {
        QTest::qWait(10);
    }
    return done();
}

// The dialog shown and active, its signals and key waits written to one
// log in the order they come.
class Harness {
public:
    // The watcher's callback notes the key wait and then presses Space on the pop-up to end it.
    // Without that key, a test that reaches the final failure page would be held up there.
    Harness(int kind, bool withOtp)
        : dialog(kind, withOtp), keyWaits([this](QWidget& popup) {
              log.push_back("key wait");
              QTest::keyClick(&popup, Qt::Key_Space);
          })
    {
        QObject::connect(&dialog, &ChangeAuthTokenWidget::authTokChangeRequested, [this](const AuthTokDesc& desc) {
            // The page is read while the signal is being emitted, so a request sent at another
            // point of the page change would give a different string.
            log.push_back(describe(desc) + " on page " + std::to_string(dialog.currentPage()));
        });
        QObject::connect(&dialog, &ChangeAuthTokenWidget::finished, [this] { log.push_back("finished"); });
        QObject::connect(&dialog, &ChangeAuthTokenWidget::timeout, [this] { log.push_back("timeout"); });
        dialog.show();
        dialog.activateWindow();
        // EXPECT, because a constructor cannot use the ASSERT macros. The focus checks and press()
        // depend on the window being active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    }

    // Types at the end of what the boxes already hold; nothing is cleared first. A dialog without
    // an OTP box ignores the third argument, so callers may pass one regardless.
    void type(const QString& secret, const QString& retyped, const QString& otp = QString())
    {
        QTest::keyClicks(&dialog.newSecretBox().edit(), secret);
        QTest::keyClicks(&dialog.retypeBox().edit(), retyped);
        if (dialog.otpBox() != nullptr) {
            QTest::keyClicks(&dialog.otpBox()->edit(), otp);
        }
    }
    // Takes the first button of that type below the entry page. A second DialogButton there would
    // make the choice depend on child order.
    void clickChange() { entryPage().findChild<DialogButton*>()->click(); }
    void clickBack() { entryPage().findChild<NavigationButton*>()->click(); }
    void clickTryAgain()
    {
        // page() hands back a plain widget, so the cast relies on the failure page having been
        // built as this type.
        static_cast<FailStatusWidget*>(dialog.pages().page(Page::FailurePage))->button->click();
    }
    // Where the focus is, so that the key travels up as a user's would.
    void press(Qt::Key key)
    {
        // When nothing has the focus, or it lies outside the dialog, the key goes to the dialog
        // itself.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus != nullptr && dialog.isAncestorOf(focus) ? focus : &dialog, key);
    }
    // Valid with or without an OTP box. Leaves the dialog on the progress page, its timer running
    // and one request in the log.
    void submitValid()
    {
        type("1234", "1234", "777111");
        clickChange();
    }
    LoadingStatusWidget& progressPage() const
    {
        return *static_cast<LoadingStatusWidget*>(dialog.pages().page(Page::ProgressPage));
    }
    const LoaderWidget& indicator(int page) const
    {
        return static_cast<StatusWidget*>(dialog.pages().page(page))->indicator();
    }
    QWidget& entryPage() const { return *dialog.pages().page(Page::EntryPage); }
    // Shortens the wait to 50 ms, far below the 5 seconds waitUntil allows.
    void timeOutSoon() { progressPage().timer().setInterval(50); }

    ChangeAuthTokenWidget dialog;
    std::vector<std::string> log;
    // Declared after the log, so the log already exists when the callback is handed over, and the
    // watcher is destroyed before it.
    KestrixTest::KeyWaitWatcher keyWaits;
};

// One row: the way to a page, what happens there, and what must follow. The harness is passed in
// because the table is built before any dialog exists.
struct StateCase {
    const char* name;
    bool withOtp;
    std::function<void(Harness&)> before; // takes the dialog to the page it starts on
    int pageBefore;
    std::function<void(Harness&)> event;
    int pageAfter;
    // The whole log of the event, in order. An empty list demands that neither a signal nor a key
    // wait occurred.
    std::vector<std::string> emitted;
};

// Empty because a new dialog already stands on its entry page.
const auto onEntry = [](Harness&) {};
const auto onProgress = [](Harness& h) { h.submitValid(); };
const auto onSuccess = [](Harness& h) {
    h.submitValid();
    h.dialog.succeed();
};
const auto onFailure = [](Harness& h) {
    h.submitValid();
    h.dialog.fail("Refused");
};
// Goes straight from the entry page. This already logs a key wait and an ending, which the test
// clears before the event.
const auto onFinalFailure = [](Harness& h) { h.dialog.showFinalError("Logon failed"); };

// The type is 0 because these cases build PIN dialogs, and the request carries the dialog's kind.
const std::string kRequestWithOtp = "request type=0 secret=1234 otp=777111 on page 1";
const std::string kRequest = "request type=0 secret=1234 otp=none on page 1";

// Three rules show in these rows. The final failure page is a dead end: later failures do not
// leave it. Escape ends the dialog on the entry and both failure pages but does nothing during
// progress or after success. A final error logs its key wait before the ending, and by the time
// showFinalError returns both are in the log, since those rows do not wait for anything.
const StateCase kStates[] = {
    {"ChangeWithValidEntries", true, onEntry, Page::EntryPage, [](Harness& h) { h.submitValid(); },
     Page::ProgressPage, {kRequestWithOtp}},
    {"EnterInTheRetypeBox", false, onEntry, Page::EntryPage,
     [](Harness& h) {
         h.type("1234", "1234");
         // Simulated typing sends keys to a box without moving the focus, and press() aims at the
         // focus widget, so the focus has to be set first.
         h.dialog.retypeBox().setFocus();
         h.press(Qt::Key_Return);
     },
     Page::ProgressPage, {kRequest}},
    {"EnterInTheOtpBox", true, onEntry, Page::EntryPage,
     [](Harness& h) {
         h.type("1234", "1234", "777111");
         h.dialog.otpBox()->setFocus();
         // Key_Enter is the keypad's key and Key_Return the main one; between them the two Enter
         // rows cover both.
         h.press(Qt::Key_Enter);
     },
     Page::ProgressPage, {kRequestWithOtp}},
    {"ChangeWithInvalidEntries", false, onEntry, Page::EntryPage,
     [](Harness& h) {
         h.type("1234", "");
         h.clickChange();
     },
     Page::EntryPage, {}},
    {"SucceedOnProgress", false, onProgress, Page::ProgressPage, [](Harness& h) { h.dialog.succeed(); },
     Page::SuccessPage, {}},
    {"SucceedOnEntry", false, onEntry, Page::EntryPage, [](Harness& h) { h.dialog.succeed(); }, Page::SuccessPage,
     {}},
    {"FailOnProgress", false, onProgress, Page::ProgressPage, [](Harness& h) { h.dialog.fail("Refused"); },
     Page::FailurePage, {}},
    {"FailOtpOnProgress", true, onProgress, Page::ProgressPage, [](Harness& h) { h.dialog.failOtp("Used"); },
     Page::FailurePage, {}},
    {"FailOnSuccess", false, onSuccess, Page::SuccessPage, [](Harness& h) { h.dialog.fail("Late"); },
     Page::FailurePage, {}},
    {"FailOnFinalFailure", false, onFinalFailure, Page::FinalFailurePage, [](Harness& h) { h.dialog.fail("Late"); },
     Page::FinalFailurePage, {}},
    {"FailOtpOnFinalFailure", true, onFinalFailure, Page::FinalFailurePage,
     [](Harness& h) { h.dialog.failOtp("Late"); }, Page::FinalFailurePage, {}},
    {"TryAgain", false, onFailure, Page::FailurePage, [](Harness& h) { h.clickTryAgain(); }, Page::EntryPage, {}},
    {"TimeOut", false, onProgress, Page::ProgressPage,
     [](Harness& h) {
         h.timeOutSoon();
         h.progressPage().startTimer();
         // Waits for the last signal of the sequence, so the key wait and the ending are in the
         // log as well.
         EXPECT_TRUE(waitUntil([&h] { return !h.log.empty() && h.log.back() == "timeout"; }));
     },
     Page::FinalFailurePage, {"key wait", "finished", "timeout"}},
    {"FinalErrorOnEntry", false, onEntry, Page::EntryPage, [](Harness& h) { h.dialog.showFinalError("Gone"); },
     Page::FinalFailurePage, {"key wait", "finished"}},
    {"FinalErrorOnProgress", false, onProgress, Page::ProgressPage,
     [](Harness& h) { h.dialog.showFinalError("Gone"); }, Page::FinalFailurePage, {"key wait", "finished"}},
    {"EscapeOnEntry", false, onEntry, Page::EntryPage, [](Harness& h) { h.press(Qt::Key_Escape); },
     Page::EntryPage, {"finished"}},
    {"BackOnEntry", false, onEntry, Page::EntryPage, [](Harness& h) { h.clickBack(); }, Page::EntryPage,
     {"finished"}},
    {"EscapeOnProgress", false, onProgress, Page::ProgressPage, [](Harness& h) { h.press(Qt::Key_Escape); },
     Page::ProgressPage, {}},
    {"EscapeOnSuccess", false, onSuccess, Page::SuccessPage, [](Harness& h) { h.press(Qt::Key_Escape); },
     Page::SuccessPage, {}},
    {"EscapeOnFailure", false, onFailure, Page::FailurePage, [](Harness& h) { h.press(Qt::Key_Escape); },
     Page::FailurePage, {"finished"}},
    {"EscapeOnFinalFailure", false, onFinalFailure, Page::FinalFailurePage,
     [](Harness& h) { h.press(Qt::Key_Escape); }, Page::FinalFailurePage, {"finished"}},
};

class ChangeStates : public ::testing::TestWithParam<StateCase> {};

// Builds a fresh PIN dialog for the row, brings it to the starting page, fires the event and
// compares page, log and timer.
TEST_P(ChangeStates, MoveAsTheTableSaysWithTheirSignalsInOrder)
{
    const StateCase& c = GetParam();
    Harness h(PinCode, c.withOtp);
    c.before(h);
    // Fatal, since an event fired from the wrong page would make the later checks meaningless.
    ASSERT_EQ(h.dialog.currentPage(), c.pageBefore);
    // Drops what the way here logged, for example the request from submitValid(), so that the row
    // lists the event's own output.
    h.log.clear();
    c.event(h);
    EXPECT_EQ(h.dialog.currentPage(), c.pageAfter);
    EXPECT_EQ(h.log, c.emitted);
    // The time-out runs exactly while the progress page shows.
    EXPECT_EQ(h.progressPage().timer().isActive(), c.pageAfter == Page::ProgressPage);
    EXPECT_EQ(h.keyWaits.waitsClosedAtTheLimit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ChangeStates, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateCase>& testCase) {
                             // Becomes part of the test's name, so it must be unique in the table
                             // and made of letters, digits or underscores.
                             return std::string(testCase.param.name);
                         });

// A set of wrong entries and the one box that must be blamed. The error is the English source
// text, translated when it is compared.
struct EntryCase {
    const char* name;
    int kind;
    const char* secret;
    const char* retyped;
    const char* otp; // null: a dialog without the OTP box
    int erroneousBox; // 0 new secret, 1 retype, 2 OTP
    const char* error;
};

// The rows fix the order of the checks. An empty new secret beside a retyped "1234" is also a
// mismatch, yet it is reported as empty. The OTP row has matching secrets, so nothing but the
// missing OTP can be blamed. "Secret" against "secret" shows that the comparison heeds case.
const EntryCase kEntries[] = {
    {"EmptyNewPinWithTheRetypeBoxFilled", PinCode, "", "1234", nullptr, 0, "PIN-code field is empty"},
    {"EmptyNewPasswordWithAllElseFilled", Password, "", "secret", "123456", 0, "Password field is empty"},
    {"PinMismatch", PinCode, "1234", "1235", nullptr, 1, "PIN-codes don't match"},
    {"PasswordsDifferInCaseOnly", Password, "Secret", "secret", "123456", 1, "Passwords don't match"},
    {"EmptyOtp", Password, "secret", "secret", "", 2, "OTP field is empty"},
};

class ChangeEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ChangeEntries, AreReportedUnderTheirBoxWithTheFocusThereAndKept)
{
    const EntryCase& c = GetParam();
    // Null and empty differ here: null builds a dialog without an OTP box, while "" builds one and
    // leaves the box unfilled.
    Harness h(c.kind, c.otp != nullptr);
    h.type(c.secret, c.retyped, c.otp);
    h.clickChange();
    EXPECT_EQ(h.dialog.currentPage(), Page::EntryPage);
    // A refused entry must not reach the owner: no request is sent.
    EXPECT_TRUE(h.log.empty());
    // The positions match erroneousBox. The third is null without an OTP box, and the loop passes
    // over it.
    PasswordBox* boxes[] = {&h.dialog.newSecretBox(), &h.dialog.retypeBox(), h.dialog.otpBox()};
    for (int box = 0; box < 3; ++box) {
        if (boxes[box] == nullptr) {
            continue;
        }
        EXPECT_EQ(boxes[box]->hasError(), box == c.erroneousBox) << box;
    }
    // Safe to dereference for index 2, since the row that uses it has an OTP and therefore the
    // box.
    PasswordBox& erroneous = *boxes[c.erroneousBox];
    EXPECT_TRUE(erroneous.messageLine().isVisible());
    EXPECT_EQ(erroneous.messageLine().text(), Kestrix::trToQString(c.error));
    EXPECT_TRUE(erroneous.edit().hasFocus());
    // The entries survive the refusal, so the user can correct them instead of typing them again.
    EXPECT_EQ(h.dialog.newSecretBox().text(), c.secret);
    EXPECT_EQ(h.dialog.retypeBox().text(), c.retyped);

    // Put right, the entries go through, and an earlier error is gone.
    h.dialog.newSecretBox().clear();
    h.dialog.retypeBox().clear();
    // The OTP box was not cleared, so the "1" lands behind the old entry: "123456" becomes
    // "1234561", and an empty one becomes "1".
    h.type("Right1", "Right1", c.otp != nullptr ? "1" : nullptr);
    h.clickChange();
    EXPECT_EQ(h.dialog.currentPage(), Page::ProgressPage);
    EXPECT_FALSE(erroneous.hasError());
    const std::string otp = c.otp != nullptr ? std::string(c.otp) + "1" : "none";
    // Comparing the whole log also proves that the refused attempt and the corrected one sent a
    // single request between them.
    EXPECT_EQ(h.log, std::vector<std::string>{"request type=" + std::to_string(c.kind) + " secret=Right1 otp=" + otp +
                                              " on page 1"});
}

INSTANTIATE_TEST_SUITE_P(Checks, ChangeEntries, ::testing::ValuesIn(kEntries),
                         [](const ::testing::TestParamInfo<EntryCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// Hint and error share one message line, so a visible line alone does not mean an error;
// hasError() tells them apart. All boxes are empty here, and the blame goes to the first one,
// leaving the OTP hint untouched.
TEST(ChangeAuthToken, TheOtpHintStaysThroughAnEntryErrorElsewhere)
{
    Harness h(Password, true);
    PasswordBox& otp = *h.dialog.otpBox();
    EXPECT_TRUE(otp.messageLine().isVisible());
    EXPECT_EQ(otp.messageLine().text(), Kestrix::trToQString("Wait until a new OTP is generated, then enter it"));
    h.clickChange();
    EXPECT_TRUE(h.dialog.newSecretBox().hasError());
    EXPECT_TRUE(otp.messageLine().isVisible());
    EXPECT_FALSE(otp.hasError());
}

struct FailureCase {
    const char* name;
    bool otpFailure;
};

class ChangeFailures : public ::testing::TestWithParam<FailureCase> {};

// A general failure blames the new secret and empties all three boxes. An OTP failure blames and
// empties the OTP box while both secrets stay, so "1234" is still there for the next try.
TEST_P(ChangeFailures, EmptyTheirBoxesAndShowTheErrorThereAfterTryAgain)
{
    const bool otpFailure = GetParam().otpFailure;
    Harness h(PinCode, true);
    h.submitValid();
    PasswordBox& newSecret = h.dialog.newSecretBox();
    PasswordBox& retype = h.dialog.retypeBox();
    PasswordBox& otp = *h.dialog.otpBox();
    if (otpFailure) {
        // The same words as the standing hint, so the text cannot show the difference; the
        // hasError() check below does.
        h.dialog.failOtp("Wait until a new OTP is generated, then enter it");
    } else {
        h.dialog.fail("Wrong PIN-code");
    }
    EXPECT_EQ(h.dialog.currentPage(), Page::FailurePage);
    // The failure page shows the general text for the kind. The owner's own message waits for the
    // entry page.
    EXPECT_EQ(h.indicator(Page::FailurePage).message().text(), Kestrix::trToQString("Couldn't change PIN-code"));
    EXPECT_EQ(newSecret.text(), otpFailure ? "1234" : "");
    EXPECT_EQ(retype.text(), otpFailure ? "1234" : "");
    EXPECT_EQ(otp.text(), "");

    h.clickTryAgain();
    EXPECT_EQ(h.dialog.currentPage(), Page::EntryPage);
    // Picks the box that must carry the error, and the one that must stay free of it, by the kind
    // of failure.
    PasswordBox& blamed = otpFailure ? otp : newSecret;
    PasswordBox& other = otpFailure ? newSecret : otp;
    EXPECT_TRUE(blamed.hasError());
    EXPECT_TRUE(blamed.messageLine().isVisible());
    EXPECT_EQ(blamed.messageLine().text(),
              otpFailure ? "Wait until a new OTP is generated, then enter it" : "Wrong PIN-code");
    EXPECT_FALSE(other.hasError());
    EXPECT_FALSE(retype.hasError());
    // Only "Try again" moves the focus: the user types the new secret again.
    EXPECT_TRUE(newSecret.edit().hasFocus());
    // The one entry is the request. Neither the failure nor the way back signals the owner or
    // waits for a key.
    EXPECT_EQ(h.log.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChangeFailures,
                         ::testing::Values(FailureCase{"Fail", false}, FailureCase{"FailOtp", true}),
                         [](const ::testing::TestParamInfo<FailureCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

// Late answers must change neither the page nor its message, and must not mark boxes on the hidden
// entry page.
TEST(ChangeAuthToken, AFailAfterTheFinalPageKeepsItsMessage)
{
    Harness h(PinCode, true);
    h.submitValid();
    h.dialog.showFinalError("The token is gone");
    h.dialog.fail("Late error");
    h.dialog.failOtp("Late OTP error");
    EXPECT_EQ(h.dialog.currentPage(), Page::FinalFailurePage);
    EXPECT_EQ(h.indicator(Page::FinalFailurePage).message().text(), "The token is gone");
    EXPECT_FALSE(h.dialog.newSecretBox().hasError());
    EXPECT_FALSE(h.dialog.otpBox()->hasError());
}

// The owner deletes the dialog from its finished handler, yet the timeout signal still has to
// arrive afterwards from a living dialog. Both kinds run through the same sequence.
TEST(ChangeAuthToken, TimingOutShowsTheKindsTextThenFinishesAndTimesOutWhileTheOwnerDeletesItLater)
{
    for (const int kind : {PinCode, Password}) {
        std::vector<std::string> log;
        KestrixTest::KeyWaitWatcher keyWaits([&log](QWidget& popup) {
            log.push_back("key wait");
            // Escape closes the key wait here, where the harness uses Space. The key must not
            // reach the dialog too, or a second ending would appear in the log.
            QTest::keyClick(&popup, Qt::Key_Escape);
        });
        // On the heap because the handler below schedules its deletion; the QPointer turns null
        // once that has happened.
        QPointer<ChangeAuthTokenWidget> dialog = new ChangeAuthTokenWidget(kind, false);
        // Copied while the dialog is alive, as it is gone by the time the text is compared.
        QString shownAtTheKeyWait;
        QObject::connect(dialog, &ChangeAuthTokenWidget::finished, [&] {
            log.push_back("finished");
            shownAtTheKeyWait = static_cast<StatusWidget*>(dialog->pages().page(Page::FinalFailurePage))
                                    ->indicator()
                                    .message()
                                    .text();
            // Deferred, because the dialog is still in the middle of its own code and has the
            // timeout signal left to send. A plain delete would pull it away under that call.
            dialog->deleteLater();
        });
        QObject::connect(dialog, &ChangeAuthTokenWidget::timeout, [&] {
            log.push_back("timeout");
            EXPECT_EQ(dialog->currentPage(), Page::FinalFailurePage);
        });
        dialog->show();
        QTest::keyClicks(&dialog->newSecretBox().edit(), "9876");
        QTest::keyClicks(&dialog->retypeBox().edit(), "9876");
        // Set before the click, because submitting starts the timer, which then runs out after 50
        // ms.
        static_cast<LoadingStatusWidget*>(dialog->pages().page(Page::ProgressPage))->timer().setInterval(50);
        dialog->pages().page(Page::EntryPage)->findChild<DialogButton*>()->click();
        // Becomes true when the deferred deletion has run, which comes after both signals.
        EXPECT_TRUE(waitUntil([&] { return dialog == nullptr; })) << kind;
        EXPECT_EQ(log, (std::vector<std::string>{"key wait", "finished", "timeout"})) << kind;
        EXPECT_EQ(shownAtTheKeyWait, ChangeAuthTokenWidget::texts(kind).timeout) << kind;
    }
}

// The change has ended once the success or the final-failure page shows:
// the secrets must not wait in the hidden entry page for the owner to
// delete the dialog.
TEST(ChangeAuthToken, TheEndPagesLeaveNoSecretInTheBoxes)
{
    // The three ways a change can end: success, a final error from the owner, and the time-out.
    // The failure page is absent because the user can still try again from there.
    const std::function<void(Harness&)> endings[] = {
        [](Harness& h) { h.dialog.succeed(); },
        [](Harness& h) { h.dialog.showFinalError("Gone"); },
        [](Harness& h) {
            h.timeOutSoon();
            h.progressPage().startTimer();
            EXPECT_TRUE(waitUntil([&h] { return !h.log.empty() && h.log.back() == "timeout"; }));
        },
    };
    for (const auto& end : endings) {
        // A new dialog with an OTP box for each ending, so that three filled boxes have to be
        // emptied.
        Harness h(Password, true);
        h.submitValid();
        end(h);
        EXPECT_EQ(h.dialog.newSecretBox().text(), "");
        EXPECT_EQ(h.dialog.retypeBox().text(), "");
        EXPECT_EQ(h.dialog.otpBox()->text(), "");
    }
}

struct TextRow {
    const char* english;
    const char* russian;
};

// In the order of ChangeAuthTokenWidget::Texts.
const TextRow kPinTexts[] = {
    {"PIN-code field is empty", "Поле ПИН-кода не заполнено"},
    {"PIN-codes don't match", "ПИН-коды не совпадают"},
    {"Change the default\nPIN-code", "Смените ПИН-код\nпо умолчанию"},
    {"New PIN-code", "Новый ПИН-код"},
    {"Retype new PIN-code", "Повторите новый ПИН-код"},
    {"PIN-code is changing,\nplease, don't extract smart-card", "ПИН-код меняется,\nне извлекайте смарт-карту"},
    {"Default PIN-code has been changed successfully", "ПИН-код по умолчанию успешно изменён"},
    {"Couldn't change PIN-code", "Не удалось сменить ПИН-код"},
    {"PIN-code change took longer than expected and was terminated. Please try again",
     "Смена ПИН-кода заняла больше времени, чем ожидалось, и была прервана. Попробуйте ещё раз"},
};
// Same row order as the PIN table. expectTextsShown() picks rows by position: 2 is the title, 3
// and 4 the placeholders, 5 to 7 the page messages and 8 the time-out.
const TextRow kPasswordTexts[] = {
    {"Password field is empty", "Поле пароля не заполнено"},
    {"Passwords don't match", "Пароли не совпадают"},
    {"Change password", "Смена пароля"},
    {"New password", "Новый пароль"},
    {"Retype new password", "Повторите новый пароль"},
    {"Please wait,\npassword is changing", "Подождите,\nпароль меняется"},
    {"Password has been changed successfully", "Пароль успешно изменён"},
    {"Couldn't change password", "Не удалось сменить пароль"},
    {"Operation took longer than expected and was terminated. Please try again",
     "Операция заняла больше времени, чем ожидалось, и была прервана. Попробуйте ещё раз"},
};

// Takes the array by reference with its size, so a table with a row too few or too many does not
// compile.
std::vector<QString> column(const TextRow (&rows)[9], bool russian)
{
    std::vector<QString> texts;
    for (const TextRow& row : rows) {
        texts.push_back(QString::fromUtf8(russian ? row.russian : row.english));
    }
    return texts;
}

// Searches at any depth below the page and compares the full text, line breaks included.
bool showsLabel(const QWidget& page, const QString& text)
{
    for (const QWidget* child : page.findChildren<QWidget*>()) {
        const auto* label = dynamic_cast<const Label*>(child);
        if (label != nullptr && label->text() == text) {
            return true;
        }
    }
    return false;
}

// Checks the wording twice: as the static table returns it, and as a newly built dialog shows it.
// The translation must be in effect before the call, since both are produced inside.
void expectTextsShown(int kind, const std::vector<QString>& expected)
{
    const ChangeAuthTokenWidget::Texts t = ChangeAuthTokenWidget::texts(kind);
    EXPECT_EQ((std::vector<QString>{t.emptyField, t.mismatch, t.title, t.newSecretPlaceholder, t.retypePlaceholder,
                                    t.progress, t.success, t.failure, t.timeout}),
              expected);
    // Never shown; the texts are read from the pages as the constructor leaves them.
    ChangeAuthTokenWidget dialog(kind, false);
    EXPECT_EQ(dialog.size(), QSize(GuiParams::scaled(410), GuiParams::scaled(480)));
    const StackedWidget& pages = dialog.pages();
    EXPECT_TRUE(showsLabel(*pages.page(Page::EntryPage), expected[2]));
    EXPECT_EQ(dialog.newSecretBox().edit().placeholder(), expected[3]);
    EXPECT_EQ(dialog.retypeBox().edit().placeholder(), expected[4]);
    const auto message = [&pages](int page) {
        return static_cast<StatusWidget*>(pages.page(page))->indicator().message().text();
    };
    EXPECT_EQ(message(Page::ProgressPage), expected[5]);
    EXPECT_EQ(message(Page::SuccessPage), expected[6]);
    EXPECT_EQ(message(Page::FailurePage), expected[7]);
    // Until a final error or a time-out sets its own message, the final page holds the general
    // failure text, hence row 7 again. Row 8 is checked through the static texts alone.
    EXPECT_EQ(message(Page::FinalFailurePage), expected[7]);
}

TEST(ChangeAuthToken, ShowsTheNineTextsOfEachKindInEnglishAndRussian)
{
    expectTextsShown(PinCode, column(kPinTexts, false));
    expectTextsShown(Password, column(kPasswordTexts, false));
    // The English checks come first because the Russian locale applies from here to the end of the
    // test.
    const RussianLocale russian;
    // Fatal, as without the translation each Russian comparison below would fail for the same
    // reason.
    ASSERT_TRUE(russian.available());
    expectTextsShown(PinCode, column(kPinTexts, true));
    expectTextsShown(Password, column(kPasswordTexts, true));
    // The OTP box has texts outside the nine, and the dialogs above are built without it, so its
    // two strings are checked here.
    ChangeAuthTokenWidget withOtp(Password, true);
    EXPECT_EQ(withOtp.otpBox()->edit().placeholder(), QString::fromUtf8("Одноразовый пароль"));
    EXPECT_EQ(withOtp.otpBox()->messageLine().text(),
              QString::fromUtf8("Дождитесь нового пароля и введите его"));
}

} // namespace
