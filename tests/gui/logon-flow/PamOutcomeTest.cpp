// What the logon widget shows for the end of a PAM attempt: errors in the
// issue box (with the defaults for an empty one), the texts and the
// time-outs that end on the failure page, a strong-password regeneration
// that never ends, and success.
#include "LogonFlowFixture.h"

#include <QtTest>

#include "primitives/containers/StackedWidget.h"
#include "primitives/dialogs/LoaderWidget.h"
#include "primitives/dialogs/StatusWidget.h"
#include "primitives/fields/PasswordBox.h"
#include "primitives/login/LoginVariants.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/Label.h"

namespace LogonFlowTest {
namespace {

using Kestrix::trToQString;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

// Both texts are untranslated sources; the tests pass them through trToQString before comparing
// them with what is shown.
constexpr const char* kAuthenticationTimeout =
    "Authentication took longer than expected and was terminated. Please try again";
constexpr const char* kRegenerationTimeout =
    "Strong password regeneration took longer than expected and was terminated. Please try again";

class LogonPamOutcome : public LogonFlowFixture {
protected:
    // A password logon of alice as far as PAM's conversation.
    void startPasswordLogon(std::vector<Step> script, const char* password = "pw-1")
    {
        // makeWidget creates the driver, so the script can only be set after it, and it must be in
        // place before Enter starts the conversation.
        makeWidget();
        driver().setScript(std::move(script));
        fill("alice", password);
        pressEnter();
        // A fatal failure here leaves only this helper; the calling test carries on with its next
        // line.
        ASSERT_EQ(mainPage(), BaseWidget::Loading);
    }
    // A token logon of alice with the right PIN.
    void startTokenLogon(std::vector<Step> script)
    {
        // Inserted before the widget is made, so the token's list update is already counted and
        // settled when its variant is chosen.
        const std::string id = insertToken(MonitorTest::Presets::vondrelQuill3());
        makeWidget();
        chooseToken(id);
        driver().setScript(std::move(script));
        fillSecret(kDefaultUserPin);
        pressEnter();
        ASSERT_EQ(mainPage(), BaseWidget::Loading);
    }
    bool waitForIssue()
    {
        return waitUntil([this] { return !issueText().isEmpty(); });
    }
};

struct ErrorCase {
    // The name labels the case in reports. The token flag decides both which logon is started and
    // whether the second prompt asks for a PIN or a password.
    const char* name;
    bool token;
    const char* error; // empty: PAM gives no text
    const char* shown;
};

class LogonPamErrors : public LogonPamOutcome, public testing::WithParamInterface<ErrorCase> {};

TEST_P(LogonPamErrors, ShowInTheIssueBoxOverTheLoginPage)
{
    const ErrorCase& error = GetParam();
    std::vector<Step> script = {ScriptedPamManager::prompt("login:"),
                                ScriptedPamManager::prompt(error.token ? "PIN-code: " : "Password: ")};
    // An empty text adds no error step at all. TokenEmpty therefore runs as login prompt, PIN
    // prompt, failure, and the shown text has to come from the widget's side.
    if (*error.error != '\0') {
        script.push_back(ScriptedPamManager::error(error.error));
    }
    script.push_back(ScriptedPamManager::failure());
    if (error.token) {
        startTokenLogon(script);
    } else {
        startPasswordLogon(script);
    }
    // The issue text is the sign that the attempt is over; the page, the emptied box and the
    // forgotten secret are checked only after it.
    ASSERT_TRUE(waitForIssue());
    EXPECT_EQ(issueText(), trToQString(error.shown));
    EXPECT_EQ(mainPage(), BaseWidget::Login);
    EXPECT_TRUE(form().passwordBox()->text().isEmpty());
    // Nothing of the failed attempt can use the secret PAM refused any more.
    EXPECT_TRUE(widget().lastSecret().secret.empty());
}

// The two empty cases differ on purpose: a password logon falls back to a text about the login or
// password, a token logon to the unknown error.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogonPamErrors,
    testing::Values(ErrorCase{"PasswordWithText", false, "Your account has expired", "Your account has expired"},
                    ErrorCase{"PasswordEmpty", false, "", "Incorrect login or password"},
                    ErrorCase{"TokenWithText", true, "Certificate is revoked", "Certificate is revoked"},
                    ErrorCase{"TokenEmpty", true, "", "An unknown error has occurred"}),
    CaseName());

// How an attempt is ended on the failure page.
struct FatalCase {
    const char* name;
    std::vector<Step> script;
    // True when the test itself emits the loading page's time-out signal instead of waiting for
    // real time to pass.
    bool fireTimeout;
    const char* shown;
    // Whether the regeneration time-out is expected in the log as an error, exactly once;
    // otherwise it must not appear there.
    bool logged;
};

class LogonFailurePage : public LogonPamOutcome, public testing::WithParamInterface<FatalCase> {};

// The failure page is left as soon as a key is pressed, so its text, the current page and the
// driver's calls are captured inside the watcher's callback and compared after the login page is
// back.
TEST_P(LogonFailurePage, EndsThereAndReturnsToTheLoginPageAfterAKey)
{
    const FatalCase& fatal = GetParam();
    QString shownAtTheKey;
    int pageAtTheKey = -1;
    std::vector<std::string> callsAtTheKey;
    KestrixTest::KeyWaitWatcher keyWaits([&](QWidget& popup) {
        shownAtTheKey = failureText();
        pageAtTheKey = mainPage();
        callsAtTheKey = driver().calls();
        // PAM's success after the time-out, while the page waits.
        if (fatal.fireTimeout) {
            driver().send({ScriptedPamManager::success()});
            QTest::qWait(200);
        }
        // The key comes last: pressed before the late success was sent, it would end the wait that
        // the success is meant to fall into.
        QTest::keyClick(&popup, Qt::Key_Space);
    });
    startPasswordLogon(fatal.script);
    if (fatal.fireTimeout) {
        // Every prompt answered and the conversation waiting.
        ASSERT_TRUE(waitUntil([this] { return driver().answers().size() == 2; }));
        // The second answer is counted before the script's info messages need to have arrived. The
        // pause lets them reach the widget, since they decide which time-out text is shown.
        QTest::qWait(100);
        emit widget().loadingStatus().timeout();
    }
    // Both conditions are needed: the login page alone would not prove that the failure page had
    // waited for a key.
    ASSERT_TRUE(waitUntil([&] { return keyWaits.waitsSeen() == 1 && mainPage() == BaseWidget::Login; }));
    EXPECT_EQ(pageAtTheKey, BaseWidget::Failure);
    EXPECT_EQ(shownAtTheKey, trToQString(fatal.shown));
    EXPECT_TRUE(issueText().isEmpty());
    // RegenerationTimedOutInPam shows this same text but expects no log entry, because there PAM
    // reported the time-out and the widget did not detect it.
    EXPECT_EQ(log_->countContaining(std::string("ERROR: ") + kRegenerationTimeout), fatal.logged ? 1U : 0U);
    if (fatal.fireTimeout) {
        // Abandoned before the page said so, and the late success ignored.
        EXPECT_THAT(callsAtTheKey, Contains("abortAuth"));
        // Gives the late success time to take effect before checking that it had none.
        QTest::qWait(200);
        EXPECT_THAT(driver().calls(), Not(Contains("finishLogin")));
        EXPECT_EQ(mainPage(), BaseWidget::Login);
    }
}

// Two prompts exactly, which the wait for two answers in the time-out cases relies on.
// answeredThen works on a copy, so the list stays as it is for the other cases.
const std::vector<Step> kAnswered = {ScriptedPamManager::prompt("login:"), ScriptedPamManager::prompt("Password: ")};

std::vector<Step> answeredThen(std::vector<Step> more)
{
    std::vector<Step> script = kAnswered;
    script.insert(script.end(), more.begin(), more.end());
    return script;
}

// RegenerationFailed sends two errors and expects the first, not the general one after it. A
// regeneration that has started but not finished changes the time-out text; once the finished
// message has come, the ordinary text applies again, as it does after a touch request.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogonFailurePage,
    testing::Values(
        FatalCase{"RegenerationFailed",
                  answeredThen({ScriptedPamManager::error("Strong password regeneration failed"),
                                ScriptedPamManager::error("Authentication failure"), ScriptedPamManager::failure()}),
                  false, "Strong password regeneration failed", false},
        FatalCase{"RegenerationTimedOutInPam",
                  answeredThen({ScriptedPamManager::error(kRegenerationTimeout), ScriptedPamManager::failure()}),
                  false, kRegenerationTimeout, false},
        FatalCase{"TimedOut", kAnswered, true, kAuthenticationTimeout, false},
        FatalCase{"RegenerationNeverFinishes",
                  answeredThen({ScriptedPamManager::info("Strong password regeneration started")}), true,
                  kRegenerationTimeout, true},
        FatalCase{"RegenerationFinishedInTime",
                  answeredThen({ScriptedPamManager::info("Strong password regeneration started"),
                                ScriptedPamManager::info("Strong password regeneration finished")}),
                  true, kAuthenticationTimeout, false},
        FatalCase{"TouchRequested",
                  answeredThen({ScriptedPamManager::info("Touch the token when the LED starts blinking rapidly")}),
                  true, kAuthenticationTimeout, false}),
    CaseName());

// An unknown prompt in the middle of a token logon fails the attempt at
// once, long before its time-out, and the PIN goes nowhere.
TEST_F(LogonPamOutcome, AnUnknownPromptFailsATokenLogonAtOnce)
{
    // The PIN prompt stands after the unknown one, so a widget that skipped the unknown prompt
    // would answer it. The exact match on a single answer, the account name from the token, shows
    // that this did not happen.
    startTokenLogon({ScriptedPamManager::prompt("login:"), ScriptedPamManager::prompt("Favourite colour? "),
                     ScriptedPamManager::prompt("PIN-code: ")});
    ASSERT_TRUE(waitForIssue());
    EXPECT_EQ(issueText(), trToQString("An unknown error has occurred"));
    EXPECT_EQ(mainPage(), BaseWidget::Login);
    EXPECT_THAT(driver().calls(), Contains("abortAuth"));
    EXPECT_THAT(driver().answers(), ElementsAre("alice@corp.test"));
}

TEST_F(LogonPamOutcome, TouchRequestShowsOnTheLoadingPage)
{
    // The script ends with the message and gives no result, so the attempt stays open and the
    // loading page can be examined.
    startPasswordLogon(answeredThen({ScriptedPamManager::info("Touch the token when the LED starts blinking rapidly")}));
    Primitives::LoaderWidget& loader = widget().loadingStatus().indicator();
    ASSERT_TRUE(waitUntil([&] { return !loader.message().text().isEmpty(); }));
    EXPECT_EQ(loader.message().text(), trToQString("Touch the token when the LED starts blinking rapidly"));
    EXPECT_EQ(mainPage(), BaseWidget::Loading);
}

TEST_F(LogonPamOutcome, SuccessFinishesTheLogonAndNothingTimesOutAfterwards)
{
    startPasswordLogon(answeredThen({ScriptedPamManager::success()}));
    // The list of calls may still be empty on the first checks, so that is tested before back() is
    // used.
    ASSERT_TRUE(waitUntil([this] { return !driver().calls().empty() && driver().calls().back() == "finishLogin"; }));
    EXPECT_THAT(driver().answers(), ElementsAre("alice", "pw-1"));
    EXPECT_EQ(mainPage(), BaseWidget::Loading);
    // A time-out signalled after the success must be ignored. The pause gives an abort time to
    // show up before its absence is checked.
    emit widget().loadingStatus().timeout();
    QTest::qWait(100);
    EXPECT_THAT(driver().calls(), Not(Contains("abortAuth")));
    EXPECT_EQ(mainPage(), BaseWidget::Loading);
}

} // namespace
} // namespace LogonFlowTest
