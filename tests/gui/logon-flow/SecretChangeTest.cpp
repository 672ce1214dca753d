// The secret change that PAM demands during a logon: the old secret the
// dialog takes, a second demand, a one-time password used twice, PAM's
// errors and failure while the dialog is open, and a token list update
// behind it.
#include "LogonFlowFixture.h"

#include <algorithm>

#include <QtTest>

#include "primitives/buttons/DialogButton.h"
#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/ChangeAuthTokenWidget.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/fields/DialogPasswordEdit.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/Label.h"

namespace LogonFlowTest {
namespace {

using Kestrix::trToQString;
using ChangePage = Primitives::ChangeAuthTokenWidget::PageId;
using ::testing::Contains;
using ::testing::ElementsAre;

// Sent by the scripted PAM as an error, and also expected in the issue box while the dialog is
// open.
constexpr const char* kExpired = "You are required to change your password immediately";

class LogonSecretChange : public LogonFlowFixture {
protected:
    // A password logon whose PAM asks for the current password after an
    // error: the error empties the box before the demand comes.
    void demandPasswordChange(std::vector<Step> afterChange, bool withOtp = false)
    {
        // The domain type is saved before the widget is made, so that the widget starts with it
        // and offers the OTP variant chosen below.
        if (withOtp) {
            setDomainType(Kestrix::DomainType::Ipa);
        }
        makeWidget();
        if (withOtp) {
            chooseOtp();
        }
        // The fourth step is the demand that opens the dialog. The steps in afterChange are played
        // after it, once the current password has been answered.
        std::vector<Step> script = {ScriptedPamManager::prompt("login:"), ScriptedPamManager::prompt("Password: "),
                                    ScriptedPamManager::error(kExpired),
                                    ScriptedPamManager::prompt("Current password: ")};
        script.insert(script.end(), afterChange.begin(), afterChange.end());
        driver().setScript(script);
        fill("alice", "old-pw", withOtp ? std::optional<QString>("123456") : std::nullopt);
        pressEnter();
        // Opening the dialog is the end of this helper: nothing has been typed into it yet, so the
        // demand for the current password is still unanswered.
        ASSERT_TRUE(waitUntil([this] { return widget().changeDialog() != nullptr; }));
    }

    // Valid only while the dialog is open. Tests that expect it to close compare changeDialog()
    // with null instead.
    Primitives::ChangeAuthTokenWidget& dialog() { return *widget().changeDialog(); }
    void enterNewSecret(const char* secret, std::optional<const char*> otp = std::nullopt)
    {
        // Both boxes are emptied so that a second call in the same test replaces the earlier
        // secret and the two entries still match.
        dialog().newSecretBox().clear();
        dialog().retypeBox().clear();
        QTest::keyClicks(&dialog().newSecretBox().edit(), secret);
        QTest::keyClicks(&dialog().retypeBox().edit(), secret);
        // The box is used without a check, so pass an OTP only when the dialog has one, as after a
        // logon with the OTP variant.
        if (otp) {
            QTest::keyClicks(&dialog().otpBox()->edit(), *otp);
        }
        // The search is limited to the entry page, so a button on another page of the dialog
        // cannot be clicked by mistake.
        dialog().pages().page(ChangePage::EntryPage)->findChild<Primitives::DialogButton*>()->click();
    }
};

TEST_F(LogonSecretChange, TakesTheLastSecretAsTheOldOneAndForgetsIt)
{
    // The end of a successful change waits for a key; without this watcher pressing one, the logon
    // would not go on to finishLogin.
    KestrixTest::KeyWaitWatcher keyWaits([](QWidget& popup) { QTest::keyClick(&popup, Qt::Key_Space); });
    demandPasswordChange({ScriptedPamManager::prompt("New password: "),
                          ScriptedPamManager::prompt("Retype new password: "), ScriptedPamManager::success()});
    EXPECT_EQ(mainPage(), BaseWidget::ChangeSecret);
    EXPECT_EQ(dialog().otpBox(), nullptr);
    // The dialog already has its own copy of the old secret by now: the answers at the end still
    // contain it, though the widget's is empty.
    EXPECT_TRUE(widget().lastSecret().secret.empty());
    EXPECT_EQ(issueText(), trToQString(kExpired));

    // A second demand while it is open changes nothing.
    Primitives::ChangeAuthTokenWidget* opened = widget().changeDialog();
    emit loginManager_->passwordChangeRequested();
    EXPECT_EQ(widget().changeDialog(), opened);

    // Five answers follow from one entry: the name and the old password for the logon, the old
    // password again for the current one, then the new password for the prompt and its repetition.
    enterNewSecret("new-pw");
    ASSERT_TRUE(waitUntil([&] { return keyWaits.waitsSeen() == 1; }));
    ASSERT_TRUE(waitUntil([this] { return driver().calls().back() == "finishLogin"; }));
    EXPECT_THAT(driver().answers(), ElementsAre("alice", "old-pw", "old-pw", "new-pw", "new-pw"));
}

// The logon used 123456, so the same code is refused inside the dialog and nothing reaches PAM. A
// different code lets the change go ahead.
TEST_F(LogonSecretChange, RefusesTheOneTimePasswordOfTheLogonItself)
{
    demandPasswordChange({ScriptedPamManager::prompt("New password: "),
                          ScriptedPamManager::prompt("Retype new password: ")},
                         true);
    ASSERT_NE(dialog().otpBox(), nullptr);
    // Counted before the first entry, so the checks below do not depend on how many answers the
    // logon itself took.
    const std::size_t answered = driver().answers().size();
    enterNewSecret("new-pw", "123456");
    EXPECT_EQ(dialog().currentPage(), ChangePage::FailurePage);
    EXPECT_EQ(dialog().otpBox()->messageLine().text(), trToQString("Wait until a new OTP is generated, then enter it"));
    // The refusal is shown at once, but an answer could still follow later; the pause makes the
    // unchanged count meaningful.
    QTest::qWait(700);
    EXPECT_EQ(driver().answers().size(), answered);

    dialog().pages().page(ChangePage::FailurePage)->findChild<QAbstractButton*>()->click();
    enterNewSecret("new-pw", "654321");
    // Three more answers: the current password, the new one and its repetition. The first two are
    // then checked by position from the saved count.
    ASSERT_TRUE(waitUntil([&] { return driver().answers().size() == answered + 3; }));
    EXPECT_EQ(driver().answers()[answered], "old-pw");
    EXPECT_EQ(driver().answers()[answered + 1], "new-pw");
}

// The script asks for the new password again after the error, so the conversation is still alive.
// That is why the dialog stays open and shows the error at its own box instead of ending the
// logon.
TEST_F(LogonSecretChange, ShowsAPamErrorOnTheDialog)
{
    demandPasswordChange({ScriptedPamManager::prompt("New password: "),
                          ScriptedPamManager::error("BAD PASSWORD: it is too short"),
                          ScriptedPamManager::prompt("New password: ")});
    enterNewSecret("short");
    ASSERT_TRUE(waitUntil([&] { return dialog().currentPage() == ChangePage::FailurePage; }));
    // PAM's text is compared as it is, without translation.
    EXPECT_EQ(dialog().newSecretBox().messageLine().text(), "BAD PASSWORD: it is too short");
    EXPECT_EQ(mainPage(), BaseWidget::ChangeSecret);
}

struct FinalErrorCase {
    const char* name;
    const char* error; // empty: PAM gives no text
    const char* shown;
};

class LogonSecretChangeFailed : public LogonSecretChange, public testing::WithParamInterface<FinalErrorCase> {};

// After the key the dialog is gone, so the text of its last page can be read only inside the
// watcher's callback.
TEST_P(LogonSecretChangeFailed, ShowsTheFinalErrorAndRejectsTheChange)
{
    QString shownAtTheKey;
    KestrixTest::KeyWaitWatcher keyWaits([&](QWidget& popup) {
        // Here the page itself is the status widget, hence the cast, whereas failureText searches
        // for one inside its page.
        shownAtTheKey = static_cast<Primitives::StatusWidget*>(dialog().pages().page(ChangePage::FinalFailurePage))
                            ->indicator()
                            .message()
                            .text();
        QTest::keyClick(&popup, Qt::Key_Space);
    });
    std::vector<Step> afterChange = {ScriptedPamManager::prompt("New password: ")};
    // As with the logon errors, an empty text leaves out the error step, so only the failure
    // follows the new password.
    if (*GetParam().error != '\0') {
        afterChange.push_back(ScriptedPamManager::error(GetParam().error));
    }
    afterChange.push_back(ScriptedPamManager::failure());
    demandPasswordChange(afterChange);
    enterNewSecret("new-pw");
    // The dialog disappears only after the key, so a null pointer also means that the callback has
    // run and the text is captured.
    ASSERT_TRUE(waitUntil([&] { return widget().changeDialog() == nullptr; }));
    EXPECT_EQ(keyWaits.waitsSeen(), 1);
    EXPECT_EQ(shownAtTheKey, trToQString(GetParam().shown));
    EXPECT_EQ(mainPage(), BaseWidget::Login);
    // The driver must be told of the rejection once and not a second time when the dialog closes.
    EXPECT_EQ(std::count(driver().calls().begin(), driver().calls().end(), "rejectAuthTokChange"), 1);
}

INSTANTIATE_TEST_SUITE_P(Errors, LogonSecretChangeFailed,
                         testing::Values(FinalErrorCase{"WithText", "Authentication token manipulation error",
                                                        "Authentication token manipulation error"},
                                         FinalErrorCase{"Empty", "", "Couldn't change password"}),
                         CaseName());

// The token is pulled out while its PIN is being changed. The list update rebuilds the forms on
// the form stack, and the test checks that the main stack does not follow.
TEST_F(LogonSecretChange, ATokenListUpdateLeavesTheDialogInFront)
{
    const std::string id = insertToken(MonitorTest::Presets::vondrelQuill3());
    makeWidget();
    chooseToken(id);
    // The new PIN is demanded directly, without asking for the current one first, and this is
    // enough to open the dialog.
    driver().setScript({ScriptedPamManager::prompt("login:"), ScriptedPamManager::prompt("PIN-code: "),
                        ScriptedPamManager::prompt("New PIN-code: ")});
    fillSecret(kDefaultUserPin);
    pressEnter();
    ASSERT_TRUE(waitUntil([this] { return widget().changeDialog() != nullptr; }));
    removeToken(id);
    // The removal is noticed by the monitor's watch, not by the call itself, so the pages are
    // compared only after the monitor has dropped the token.
    ASSERT_TRUE(waitUntil([&] { return !monitor().hasToken(QString::fromStdString(id)); }));
    // The variants fell back to the password form behind the dialog.
    EXPECT_EQ(widget().formStack().currentPage(), BaseWidget::Password);
    EXPECT_EQ(mainPage(), BaseWidget::ChangeSecret);
    EXPECT_NE(widget().changeDialog(), nullptr);
}

} // namespace
} // namespace LogonFlowTest
