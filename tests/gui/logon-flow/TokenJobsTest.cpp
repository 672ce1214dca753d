// The token work behind the logon widget on the test token module: the PIN
// proved before PAM, its last wrong attempt, the administrator PIN, the
// unblocking by the token's kind, and tokens pulled while a job runs or the
// unblock dialog is open.
#include "LogonFlowFixture.h"

#include <chrono>
#include <thread>

#include <QtTest>

#include "core/Format.h"
#include "primitives/buttons/DialogButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/dialogs/UnblockPinWidget.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/login/LoginVariants.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/Label.h"
#include "token/Application.h"
#include "token/Token.h"
#include "utils/TokenMonitor.h"

namespace LogonFlowTest {
namespace {

using Kestrix::trToQString;
using Page = Primitives::UnblockPinWidget::PageId;
using Primitives::DialogButton;

// Raw source text, not a translation: the tests pass it through trToQString before comparing, so
// it has to match the dialog's own source string to the letter, line breaks included.
constexpr const char* kTokenGone =
    "PIN-code has not been unblocked.\nThe device might have been disconnected\nor is not working properly";
constexpr const char* kNewPin = "24682468";

// Takes the token by value, so the preset handed in stays as it was. The tests rest on a limit of
// ten wrong PINs: with 9 failures the next wrong PIN blocks the token, with 10 it is blocked from
// the start.
TestToken::TokenState withUserFailures(TestToken::TokenState token, CK_ULONG failures)
{
    token.user.failedAttempts = failures;
    return token;
}

// The same for the administrator PIN, counted apart from the user's: a token can start with its
// user PIN blocked and one administrator attempt left.
TestToken::TokenState withSoFailures(TestToken::TokenState token, CK_ULONG failures)
{
    token.so.failedAttempts = failures;
    return token;
}

class LogonTokenJobs : public LogonFlowFixture {
protected:
    // The token goes in before the widget is made and is chosen once the widget exists. The
    // returned id is the key to the monitor's record, the token's library and its removal.
    std::string startWith(const TestToken::TokenState& token, bool otherVendor = false)
    {
        const std::string id = insertToken(token, {domainAccount("alice", "corp.test")}, otherVendor);
        makeWidget();
        chooseToken(id);
        return id;
    }
    // Copies the monitor's present entry, so each call sees fresh flags. It is nullopt once the
    // monitor has dropped the token; the tests use -> on it unchecked and so may call it only
    // while the token is listed.
    std::optional<Primitives::TokenDesc> record(const std::string& id)
    {
        for (const Primitives::TokenDesc& token : monitor().tokens()) {
            if (token.id.toStdString() == id) {
                return token;
            }
        }
        return std::nullopt;
    }
    // Returns without waiting for the token job, so each caller polls for the outcome or acts
    // while the job may still be running.
    void enterPin(const char* pin)
    {
        fillSecret(pin);
        pressEnter();
    }

    // Valid only while the dialog is open, since the pointer is not checked; dialogPage() below
    // gives -1 instead, so a poll can go on after the dialog has closed.
    Primitives::UnblockPinWidget& dialog() { return *widget().unblockDialog(); }
    int dialogPage() { return widget().unblockDialog() != nullptr ? dialog().currentPage() : -1; }
    bool waitForDialogPage(int page)
    {
        return waitUntil([&] { return dialogPage() == page; });
    }
    void enterAdminPin(const char* pin)
    {
        // keyClicks types into whatever the field already holds, so a second try in the same
        // dialog counts on the first one no longer being there.
        QTest::keyClicks(&dialog().adminPinBox().edit(), pin);
        dialog().pages().page(Page::AdminPinPage)->findChild<DialogButton*>()->click();
    }
    void enterNewPin(const char* pin)
    {
        // Both fields get the same PIN, so a mismatch between them is never tried here.
        QTest::keyClicks(&dialog().newPinBox().edit(), pin);
        QTest::keyClicks(&dialog().repeatPinBox().edit(), pin);
        dialog().pages().page(Page::NewPinPage)->findChild<DialogButton*>()->click();
    }
    QString dialogFailureText()
    {
        // The cast is unchecked and holds only while the failure page is a StatusWidget. The text
        // is read whether or not that page is in front, so callers first make sure the failure has
        // been reported.
        return static_cast<Primitives::StatusWidget*>(dialog().pages().page(Page::FailurePage))
            ->indicator()
            .message()
            .text();
    }
};

TEST_F(LogonTokenJobs, WrongPinWithAttemptsLeftStaysOnTheFormAndNeverStartsPam)
{
    const std::string id = startWith(MonitorTest::Presets::vondrelQuill3());
    enterPin("1111");
    // The token answers later than the key press, so the error text is the sign that the job is
    // over; what follows is read only then.
    ASSERT_TRUE(waitUntil([this] { return !passwordError().isEmpty(); }));
    // One wrong PIN out of ten leaves 9.
    EXPECT_EQ(passwordError(), QString::fromStdString(Kestrix::trFormat("Incorrect PIN-code. Attempts left: %1%", "9")));
    EXPECT_TRUE(form().passwordBox()->text().isEmpty());
    EXPECT_EQ(mainPage(), BaseWidget::Login);
    EXPECT_TRUE(driver().calls().empty());
    EXPECT_EQ(log_->countContaining("ERROR: Unable to log in on token: "), 1U);
    EXPECT_FALSE(record(id)->userPinBlocked);
}

// One token with a single user attempt left, and whether the form should offer to unblock it once
// that attempt is spent.
struct LastAttemptCase {
    const char* name;
    TestToken::TokenState token;
    bool otherVendor;
    bool unblockOffered;
};

class LogonLastWrongPin : public LogonTokenJobs, public testing::WithParamInterface<LastAttemptCase> {};

TEST_P(LogonLastWrongPin, MarksTheTokenBlockedAndOffersUnblockingWhereTheModelAllows)
{
    const LastAttemptCase& last = GetParam();
    const std::string id = startWith(last.token, last.otherVendor);
    enterPin("1111");
    // Waits for both, as the blocked flag comes from the monitor and the page from the widget, and
    // either may be the later one.
    ASSERT_TRUE(waitUntil([&] { return record(id)->userPinBlocked && mainPage() == BaseWidget::Login; }));
    // Gives late events a chance to upset the form before it is checked.
    QTest::qWait(50);
    EXPECT_TRUE(passwordError().isEmpty());
    EXPECT_EQ(widget().formStack().currentPage(), BaseWidget::Token);
    EXPECT_EQ(dialogButtonShown(), last.unblockOffered);
    if (last.unblockOffered) {
        EXPECT_EQ(dialogButtonKind(), DialogButton::Unblock);
    }
    EXPECT_TRUE(driver().calls().empty());
}

// Both tokens start at 9 failures, so the single "1111" is the tenth and blocks them.
INSTANTIATE_TEST_SUITE_P(
    Models, LogonLastWrongPin,
    testing::Values(LastAttemptCase{"Quill3", withUserFailures(MonitorTest::Presets::vondrelQuill3(), 9), false, true},
                    LastAttemptCase{"JaCartaGost", withUserFailures(MonitorTest::Presets::jacartaGost(), 9), true,
                                    false}),
    CaseName());

TEST_F(LogonTokenJobs, UnblocksWithTheAdministratorPinThenOffersContinue)
{
    const std::string id = startWith(withUserFailures(MonitorTest::Presets::vondrelQuill3(), 10));
    ASSERT_EQ(dialogButtonKind(), DialogButton::Unblock);
    widget().dialogButton().click();
    ASSERT_EQ(mainPage(), BaseWidget::UnblockPin);
    // A second request while it is open changes nothing.
    Primitives::UnblockPinWidget* opened = widget().unblockDialog();
    // The same pointer afterwards shows that the open dialog was neither replaced nor closed.
    widget().startUnblockPinDialog();
    EXPECT_EQ(widget().unblockDialog(), opened);

    enterAdminPin("11111111");
    // The page alone would prove nothing, since the dialog was already on it before the PIN was
    // sent; the error marks the answer.
    ASSERT_TRUE(waitUntil([&] { return dialogPage() == Page::AdminPinPage && dialog().adminPinBox().hasError(); }));
    EXPECT_EQ(dialog().adminPinBox().messageLine().text(),
              QString::fromStdString(Kestrix::trFormat("Incorrect Administrator PIN-code. Attempts left: %1%", "9")));

    enterAdminPin(kDefaultSoPin);
    ASSERT_TRUE(waitForDialogPage(Page::NewPinPage));
    enterNewPin(kNewPin);
    ASSERT_TRUE(waitForDialogPage(Page::SuccessPage));
    // The monitor's update came first and left the dialog in front.
    EXPECT_EQ(mainPage(), BaseWidget::UnblockPin);
    EXPECT_FALSE(record(id)->userPinBlocked);

    dialog().pages().page(Page::SuccessPage)->findChild<QAbstractButton*>()->click();
    EXPECT_EQ(mainPage(), BaseWidget::Login);
    EXPECT_EQ(widget().unblockDialog(), nullptr);
    EXPECT_TRUE(dialogButtonShown());
    EXPECT_EQ(dialogButtonKind(), DialogButton::Continue);
    // Logging in on the token itself proves that the new PIN was really stored, not only reported.
    EXPECT_NO_THROW(tokenObject(id)->loginUser(kNewPin));
}

// The administrator's logout after a done unblock fails: the unblock was
// done all the same, and the dialog says so.
TEST_F(LogonTokenJobs, AFailedLogoutAfterTheUnblockStillReportsItDone)
{
    const std::string id = startWith(withUserFailures(MonitorTest::Presets::vondrelQuill3(), 10));
    widget().dialogButton().click();
    enterAdminPin(kDefaultSoPin);
    ASSERT_TRUE(waitForDialogPage(Page::NewPinPage));
    // Armed only once the new PIN page is up, so that no earlier logout can use the fault up.
    libraryOf(id).addFault("C_Logout", CKR_DEVICE_ERROR, 1, 1);
    enterNewPin(kNewPin);
    ASSERT_TRUE(waitForDialogPage(Page::SuccessPage));
    EXPECT_FALSE(record(id)->userPinBlocked);
}

TEST_F(LogonTokenJobs, TheAttemptThatBlocksTheAdministratorPinEndsTheDialog)
{
    const std::string id =
        startWith(withSoFailures(withUserFailures(MonitorTest::Presets::vondrelQuill3(), 10), 9));
    QString shownAtTheKey;
    // The text is copied while the popup waits for a key, because the dialog is gone afterwards.
    // The Space press ends that wait.
    KestrixTest::KeyWaitWatcher keyWaits([&](QWidget& popup) {
        shownAtTheKey = dialogFailureText();
        QTest::keyClick(&popup, Qt::Key_Space);
    });
    widget().dialogButton().click();
    enterAdminPin("11111111");
    ASSERT_TRUE(waitUntil([&] { return keyWaits.waitsSeen() == 1 && widget().unblockDialog() == nullptr; }));
    EXPECT_EQ(shownAtTheKey, trToQString("PIN-code has not been unblocked"));
    EXPECT_EQ(mainPage(), BaseWidget::Login);
    EXPECT_TRUE(record(id)->adminPinBlocked);
    // With the administrator PIN blocked as well, there is nothing left to offer.
    EXPECT_FALSE(dialogButtonShown());
    EXPECT_EQ(log_->countContaining("ERROR: Unable to log in as administrator on token: "), 1U);
}

TEST_F(LogonTokenJobs, AKindWithoutUnblockingSetsThePinAndFails)
{
    const TestToken::TokenState gost = withUserFailures(MonitorTest::Presets::jacartaGost(), 10);
    const std::string id = startWith(gost, true);
    // Kept to show later that the new PIN did reach the token although the dialog reports a
    // failure.
    const std::string hashBefore = libraryOf(id).token(gost.serial).user.hash;
    // Not offered by the form; the dialog opened all the same.
    widget().startUnblockPinDialog();
    enterAdminPin(kDefaultSoPin);
    ASSERT_TRUE(waitForDialogPage(Page::NewPinPage));
    enterNewPin(kNewPin);
    ASSERT_TRUE(waitForDialogPage(Page::FailurePage));
    EXPECT_EQ(dialog().newPinBox().messageLine().text(), trToQString("Couldn't change PIN-code"));
    EXPECT_EQ(dialogFailureText(), trToQString("PIN-code has not been unblocked"));
    EXPECT_NE(libraryOf(id).token(gost.serial).user.hash, hashBefore);
    EXPECT_EQ(log_->countContaining("ERROR: Can't unblock PIN-code: " + Kestrix::trFormat("Can't unblock %1%", "Jacarta GOST")),
              1U);
}

TEST_F(LogonTokenJobs, ATokenPulledDuringTheLoginJobTakesTheErrorPathWithoutPam)
{
    const std::string id = startWith(MonitorTest::Presets::vondrelQuill3());
    // Set before the PIN is entered, so the login fails as on a removed device even if the job
    // gets there before the removal below.
    libraryOf(id).addFault("C_Login", CKR_DEVICE_REMOVED, 1, 0);
    enterPin(kDefaultUserPin);
    removeToken(id);
    ASSERT_TRUE(waitUntil([this] { return log_->countContaining("ERROR: Unable to log in on token: ") == 1; }));
    ASSERT_TRUE(waitUntil([&] { return !monitor().hasToken(QString::fromStdString(id)); }));
    // Room for anything that would wrongly follow.
    QTest::qWait(1500);
    EXPECT_EQ(mainPage(), BaseWidget::Login);
    EXPECT_TRUE(driver().calls().empty());
}

// The moment of the pull: before the PIN is unblocked, or with the success page already showing.
struct PulledCase {
    const char* name;
    bool afterSuccess;
};

class LogonTokenPulledWhileUnblocking : public LogonTokenJobs, public testing::WithParamInterface<PulledCase> {};

TEST_P(LogonTokenPulledWhileUnblocking, EndsTheDialog)
{
    const std::string id = startWith(withUserFailures(MonitorTest::Presets::vondrelQuill3(), 10));
    QString shownAtTheKey;
    KestrixTest::KeyWaitWatcher keyWaits([&](QWidget& popup) {
        shownAtTheKey = dialogFailureText();
        QTest::keyClick(&popup, Qt::Key_Space);
    });
    widget().dialogButton().click();
    if (GetParam().afterSuccess) {
        enterAdminPin(kDefaultSoPin);
        ASSERT_TRUE(waitForDialogPage(Page::NewPinPage));
        enterNewPin(kNewPin);
        ASSERT_TRUE(waitForDialogPage(Page::SuccessPage));
    }
    removeToken(id);
    ASSERT_TRUE(waitUntil([&] { return widget().unblockDialog() == nullptr; }));
    EXPECT_EQ(mainPage(), BaseWidget::Login);
    if (GetParam().afterSuccess) {
        // After a success the dialog closes without a failure to acknowledge; before it, the
        // failure text waits for one key.
        EXPECT_EQ(keyWaits.waitsSeen(), 0);
    } else {
        EXPECT_EQ(keyWaits.waitsSeen(), 1);
        EXPECT_EQ(shownAtTheKey, trToQString(kTokenGone));
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, LogonTokenPulledWhileUnblocking,
                         testing::Values(PulledCase{"OnTheAdministratorPinPage", false},
                                         PulledCase{"AfterTheSuccessPage", true}),
                         CaseName());

TEST_F(LogonTokenJobs, ATokenGoneAsTheDialogOpensEndsItWithTheFailureText)
{
    const std::string id = startWith(withUserFailures(MonitorTest::Presets::vondrelQuill3(), 10));
    QString shownAtTheKey;
    KestrixTest::KeyWaitWatcher keyWaits([&](QWidget& popup) {
        // The popup may come up with no dialog behind it, and dialogFailureText() would then
        // follow a null pointer.
        shownAtTheKey = widget().unblockDialog() != nullptr ? dialogFailureText() : QString();
        QTest::keyClick(&popup, Qt::Key_Space);
    });
    // Out of the slot before the monitor has heard of it: the token library
    // forgets it on its own slot-event thread, while the monitor hears of it
    // only through the event loop, which does not run until the click.
    removeToken(id);
    const auto tokenForgotten = [&] {
        try {
            Kestrix::Application::instance().token(id);
            return false;
        } catch (const std::exception&) {
            return true;
        }
    };
    // Up to 500 tries of 20 ms, about ten seconds. It sleeps instead of using waitUntil, which
    // could run the event loop and let the monitor learn of the removal too early.
    for (int tries = 0; tries < 500 && !tokenForgotten(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(tokenForgotten());
    widget().dialogButton().click();
    // Checked straight after the click with no wait: the failure, the key press and the closing
    // all happen before click() returns.
    EXPECT_EQ(keyWaits.waitsSeen(), 1);
    EXPECT_EQ(shownAtTheKey, trToQString(kTokenGone));
    EXPECT_EQ(widget().unblockDialog(), nullptr);
    EXPECT_EQ(mainPage(), BaseWidget::Login);
    EXPECT_EQ(log_->countContaining("ERROR: Can't find the token to unblock: "), 1U);
}

} // namespace
} // namespace LogonFlowTest
