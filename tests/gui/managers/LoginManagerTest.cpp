// The PAM conversation interpreter on a Qt event loop, driven by a scripted
// driver that records what PAM would receive: answers to whole
// conversations, when the driver is started, the batching of prompts, the
// texts kept for the user, the secret change and the ways an attempt ends.
// A recording logger is installed for every test, and no secret may reach
// it.
#include <libintl.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecordingLogger.h"
#include "RussianLocale.h"
#include "ScriptedPamManager.h"
#include "managers/LoginManager.h"

namespace {

using KestrixTest::ScriptedPamManager;
using Step = ScriptedPamManager::Step;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The secrets are distinctive strings, none contained in another, so a match in a log line points
// at the one that leaked. A new secret constant must also be added to kSecrets, or the fixture's
// destructor will not look for it.
constexpr const char* kPassword = "s3cret-pw";
constexpr const char* kPin = "2468";
constexpr const char* kOtp = "135790";
constexpr const char* kNewPassword = "n3w-s3cret";
constexpr const char* kNewPin = "97531";
// An ordinary error text that the manager keeps. Tests send it first and then check whether a
// later text replaces it or leaves it in place.
const QString kWrongPin = "Incorrect PIN-code";
const std::vector<std::string> kSecrets = {kPassword, kPin, kOtp, kNewPassword, kNewPin};

// Far above what a loaded machine needs for a 500 ms batch.
constexpr int kPatienceMs = 10000;

// Builds the secret as the login screen would pass it. An OTP that is not given stays nullopt,
// which differs from an empty one: the SecondFactorWithoutOtp case relies on it to make the second
// factor prompt wait.
Primitives::AuthTokDesc password(const char* secret = kPassword, std::optional<const char*> otp = std::nullopt)
{
    Primitives::AuthTokDesc desc{Primitives::Password, secret, std::nullopt};
    if (otp) {
        desc.otp.emplace(*otp);
    }
    return desc;
}

Primitives::AuthTokDesc pin(const char* secret = kPin)
{
    return {Primitives::PinCode, secret, std::nullopt};
}

// Gives the exact form in which the scripted driver records an answer, so "alice" becomes "answer
// 'alice'". Lists of calls are compared whole, so this must stay equal to the driver's own
// wording.
std::string answerCall(const std::string& text)
{
    return "answer '" + text + "'";
}

// Joins a manager to a scripted driver and gives the tests short ways to log in, feed steps and
// wait. The tests drive the manager through its public calls and judge it by the driver's recorded
// calls and by the signals it emits.
class LoginManagerTest : public ::testing::Test {
protected:
    // The logger is installed in the initialiser list, before the manager exists, so lines logged
    // while the manager is being built are recorded too. Queued delivery is the default; fixtures
    // that need the other kind pass it in.
    explicit LoginManagerTest(ScriptedPamManager::Delivery delivery = ScriptedPamManager::Delivery::Queued)
        : logLines_(KestrixTest::RecordingLogger::install())
    {
        auto driver = std::make_shared<ScriptedPamManager>(delivery);
        // The plain pointer must be taken before the move, which leaves the local shared pointer
        // empty. From then on the fixture holds no ownership of the driver.
        driver_ = driver.get();
        manager_ = std::make_unique<Managers::LoginManager>(std::move(driver));
    }

    // Runs the secret check after the body of each test using this fixture, even one that returned
    // early from an ASSERT or a skip. It uses EXPECT because gtest's ASSERT macros cannot be used
    // in a destructor.
    ~LoginManagerTest() override
    {
        // The manager goes first so that anything it logs while being destroyed is still recorded
        // and searched for secrets.
        manager_.reset();
        for (const auto& line : logLines_->snapshot()) {
            for (const auto& secret : kSecrets) {
                EXPECT_THAT(line, Not(HasSubstr(secret)));
            }
        }
        // Comes last, once the lines have been read, so that the next test does not start with
        // this test's logger.
        Kestrix::resetLogger();
    }

    // The defaults stand for a password or PIN logon of "alice" with no token chosen. A nullopt
    // token is answered with an empty text when PAM asks for a token id.
    void login(const Primitives::AuthTokDesc& authTok, const std::optional<QString>& tokenId = std::nullopt,
               const QString& user = "alice")
    {
        manager_->login(Username(user), authTok, tokenId);
    }

    // The queued steps delivered, and what they set off.
    void send(const std::vector<Step>& steps)
    {
        driver_->send(steps);
        // Delivers only the queued calls addressed to the driver and does not run timers. A batch
        // therefore cannot fire inside send, and a test may check right afterwards that nothing
        // has been answered yet.
        QCoreApplication::sendPostedEvents(driver_, QEvent::MetaCall);
    }

    // Runs the event loop until at least count answers are recorded, and returns false when the
    // patience runs out. Extra answers do not make it fail, so callers compare the exact list
    // afterwards.
    bool waitForAnswers(std::size_t count)
    {
        return QTest::qWaitFor([&] { return driver_->answers().size() >= count; }, kPatienceMs);
    }

    // Long enough for a batch that should not come.
    static void waitOneBatch() { QTest::qWait(800); }

    std::shared_ptr<KestrixTest::RecordedLines> logLines_;
    // Not owned: the driver lives through the shared pointer given to the manager, so this must
    // not be used once manager_ has been reset.
    ScriptedPamManager* driver_;
    std::unique_ptr<Managers::LoginManager> manager_;
};

// One whole conversation: what the user enters, what PAM asks in order, and what it must receive
// in the same order. The log is compared as a whole too, so an empty list means that nothing may
// be logged.
struct ConversationCase {
    const char* name;
    QString user;
    Primitives::AuthTokDesc authTok;
    std::optional<QString> tokenId;
    std::vector<QString> prompts;
    std::vector<std::string> answers;
    std::vector<std::string> log;
};

void PrintTo(const ConversationCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class Conversations : public LoginManagerTest, public ::testing::WithParamInterface<ConversationCase> {};

// The script ends in success, so the success signal shows that each prompt before it was dealt
// with. The driver's full call list is then compared, which also catches a second start or an
// abort that a list of answers would hide.
TEST_P(Conversations, PamReceivesTheAnswerTable)
{
    const auto& testCase = GetParam();
    std::vector<Step> script;
    for (const auto& prompt : testCase.prompts) {
        script.push_back(ScriptedPamManager::prompt(prompt));
    }
    script.push_back(ScriptedPamManager::success());
    driver_->setScript(script);
    QSignalSpy success(manager_.get(), &Managers::LoginManager::successLogin);

    login(testCase.authTok, testCase.tokenId, testCase.user);

    // Waits twice the usual patience because a conversation may take several batches, each with
    // its own delay. The answers so far are printed to show at which prompt it stopped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return success.count() == 1; }, kPatienceMs * 2))
        << "answers so far: " << ::testing::PrintToString(driver_->answers());
    std::vector<std::string> calls = {"startAuth"};
    for (const auto& answer : testCase.answers) {
        calls.push_back(answerCall(answer));
    }
    EXPECT_THAT(driver_->calls(), ElementsAreArray(calls));
    EXPECT_THAT(logLines_->snapshot(), ElementsAreArray(testCase.log));
}

// The joined case expects one answer, "s3cret-pw135790", while the split case expects "s3cret-pw"
// and then "135790". A stored PIN answers a password prompt with an empty text and remains for the
// PIN prompt. The token id can be given twice, whereas a secret is used up by its first prompt.
// Case names become gtest names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, Conversations,
    ::testing::Values(
        ConversationCase{"UserThenSecret", "alice", password(), {}, {"login:", "Password: "}, {"alice", kPassword}, {}},
        ConversationCase{"UserWithDomain", "alice@corp.example", password(), {}, {"login:"}, {"alice@corp.example"}, {}},
        // The PIN waits for a prompt of its own kind.
        ConversationCase{"StoredPinMeetsPasswordThenPin", "alice", pin(), {}, {"login:", "Password: ", "PIN-code: "},
                         {"alice", "", kPin}, {}},
        ConversationCase{"PasswordAndOtpJoinedOnOnePrompt", "alice", password(kPassword, kOtp), {},
                         {"login:", "Password: "}, {"alice", std::string(kPassword) + kOtp}, {}},
        ConversationCase{"PasswordAndOtpSplitOverTwoFactors", "alice", password(kPassword, kOtp), {},
                         {"login:", "First Factor: ", "Second Factor: "}, {"alice", kPassword, kOtp}, {}},
        // The secret is used up: the second prompt resets.
        ConversationCase{"SecondSecretPromptResets", "alice", password(), {}, {"login:", "Password: ", "Password: "},
                         {"alice", kPassword, ""}, {}},
        ConversationCase{"TokenIdAskedTwice", "alice", pin(), QString("0a1b2c3d"),
                         {"login:", "Token Id: ", "PIN-code: ", "Token Id: "}, {"alice", "0a1b2c3d", kPin, "0a1b2c3d"},
                         {}},
        ConversationCase{"NoTokenIdChosen", "alice", pin(), {}, {"Token Id: ", "PIN-code: "}, {"", kPin}, {}}),
    [](const ::testing::TestParamInfo<ConversationCase>& testCase) { return std::string(testCase.param.name); });

// Before any login there is no attempt to fail: the reset step answers the
// unknown prompt and drops what was queued behind it.
TEST_F(LoginManagerTest, AnUnknownPromptBeforeAnyLoginResetsQuietly)
{
    QSignalSpy failed(manager_.get(), &Managers::LoginManager::loginFailed);
    // The three prompts go in one send so that they share a batch: the unknown one is met first
    // while "login:" and "Password: " are still queued behind it.
    send({ScriptedPamManager::prompt("Favourite colour? "), ScriptedPamManager::prompt("login:"),
          ScriptedPamManager::prompt("Password: ")});
    ASSERT_TRUE(waitForAnswers(1));
    // Gives a further batch time to run, so a prompt that wrongly survived the reset would have
    // its chance to show up in the calls.
    waitOneBatch();
    EXPECT_THAT(driver_->calls(), ElementsAre(answerCall("")));
    EXPECT_EQ(failed.count(), 0);

    // A login starts the driver only when no prompt is waiting. The startAuth here therefore
    // proves that the queue was emptied; a leftover "login:" would have been answered with "alice"
    // instead.
    login(password());
    EXPECT_THAT(driver_->calls(), ElementsAre(answerCall(""), "startAuth"));
}

struct UnknownCase {
    const char* name;
    // Prompts already waiting when the user logs in.
    std::vector<QString> waiting;
    // Then PAM's prompts of the attempt.
    std::vector<QString> prompts;
    // The answers expected before the unknown prompt is reached. The unknown prompt adds no entry,
    // not even an empty one, unlike the reset before any login.
    std::vector<std::string> answers;
};

void PrintTo(const UnknownCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class UnknownPrompts : public LoginManagerTest, public ::testing::WithParamInterface<UnknownCase> {};

// Nothing the user entered answers an unknown prompt, and with the login
// and the PIN gone nothing could answer what follows: the attempt fails
// at once, its conversation ended first, instead of waiting for the
// time-out. What comes after it gets no answer.
TEST_P(UnknownPrompts, FailTheAttemptAtOnce)
{
    const auto& testCase = GetParam();
    std::vector<Step> script;
    for (const auto& prompt : testCase.prompts) {
        script.push_back(ScriptedPamManager::prompt(prompt));
    }
    // Ending the script in success lets an attempt that wrongly went on past the unknown prompt
    // show itself in the success count.
    script.push_back(ScriptedPamManager::success());
    driver_->setScript(script);
    std::vector<std::string> callsAtTheFailure;
    // The calls are copied inside the signal handler because a look at them afterwards could not
    // tell whether abortAuth came before or after loginFailed.
    QObject::connect(manager_.get(), &Managers::LoginManager::loginFailed,
                     [&](const QString&) { callsAtTheFailure = driver_->calls(); });
    QSignalSpy failed(manager_.get(), &Managers::LoginManager::loginFailed);
    QSignalSpy success(manager_.get(), &Managers::LoginManager::successLogin);
    std::vector<Step> waiting;
    for (const auto& prompt : testCase.waiting) {
        waiting.push_back(ScriptedPamManager::prompt(prompt));
    }
    send(waiting);
    // Lets the batch of waiting prompts run before the login. With no user given yet, "login:"
    // must stay queued; the login then answers it with "alice" and meets the unknown prompt next.
    waitOneBatch();

    login(pin(), QString("0a1b2c3d"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, kPatienceMs));
    // The failure carries an empty text because no error was received from PAM in this attempt.
    // The unknown prompt itself goes to the log and not to the screen.
    EXPECT_EQ(failed.at(0).at(0).toString(), QString());
    ASSERT_FALSE(callsAtTheFailure.empty());
    EXPECT_EQ(callsAtTheFailure.back(), "abortAuth");
    // Leaves time for prompts behind the unknown one to be answered, or for a second failure to be
    // signalled, before the final counts are checked.
    waitOneBatch();
    EXPECT_THAT(driver_->answers(), ElementsAreArray(testCase.answers));
    EXPECT_EQ(success.count(), 0);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(logLines_->countContaining("ERROR: Unknown request received: 'Favourite colour? '"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Unknown, UnknownPrompts,
    ::testing::Values(UnknownCase{"InTheMiddleOfATokenLogon",
                                  {},
                                  {"login:", "Token Id: ", "Favourite colour? ", "PIN-code: ", "login:"},
                                  {"alice", "0a1b2c3d"}},
                      UnknownCase{"WaitingWhenTheUserLogsIn", {"login:", "Favourite colour? ", "PIN-code: "}, {},
                                  {"alice"}}),
    [](const ::testing::TestParamInfo<UnknownCase>& testCase) { return std::string(testCase.param.name); });

// With direct delivery the driver's next step can arrive while the manager is still inside its
// call to the driver, which queued delivery would put off until control is back in the event loop.
class DirectDelivery : public LoginManagerTest {
protected:
    DirectDelivery() : LoginManagerTest(ScriptedPamManager::Delivery::Direct) {}
};

// A driver on the GUI thread may ask its next prompt while the empty answer
// of a reset is still being given; that prompt is PAM's next one and must
// wait for the user rather than be dropped with the old queue.
TEST_F(DirectDelivery, PromptAskedDuringResetIsKept)
{
    // The first "Password: " uses up the secret, so the second causes a reset with an empty
    // answer. While that answer is being given, "login:" arrives and has to stay in the queue.
    driver_->setScript({ScriptedPamManager::prompt("Password: "), ScriptedPamManager::prompt("Password: "),
                        ScriptedPamManager::prompt("login:")});
    login(password());
    ASSERT_TRUE(waitForAnswers(2));
    waitOneBatch();

    login(password(), std::nullopt, "bob");
    // There is only one startAuth: the second login found the kept "login:" waiting and answered
    // it with "bob" instead of starting the driver again.
    EXPECT_THAT(driver_->calls(), ElementsAre("startAuth", answerCall(kPassword), answerCall(""), answerCall("bob")));
}

// Two logins around one stalled batch. The first answers what it can, giving answersBefore, and
// the second adds answersAfter; the two lists joined are all that PAM may receive.
struct WaitingCase {
    const char* name;
    Primitives::AuthTokDesc first;
    std::vector<QString> prompts;
    std::vector<std::string> answersBefore;
    Primitives::AuthTokDesc second;
    std::vector<std::string> answersAfter;
};

void PrintTo(const WaitingCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class WaitingPrompts : public LoginManagerTest, public ::testing::WithParamInterface<WaitingCase> {};

// A prompt whose value is not given yet waits, with the kept error handed
// to the screen, and the next login answers it.
TEST_P(WaitingPrompts, WaitForTheNextLogin)
{
    const auto& testCase = GetParam();
    QSignalSpy errors(manager_.get(), &Managers::LoginManager::errorReceived);
    login(testCase.first);
    // The error goes first so that the manager has a kept text to hand over when a prompt has to
    // wait.
    std::vector<Step> steps = {ScriptedPamManager::error(kWrongPin)};
    for (const auto& prompt : testCase.prompts) {
        steps.push_back(ScriptedPamManager::prompt(prompt));
    }
    send(steps);

    // The error signal doubles as the sign that the batch ran and stopped at a prompt it could not
    // answer. Only then is the list of answers settled enough to compare.
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() == 1; }, kPatienceMs));
    EXPECT_EQ(errors.at(0).at(0).toString(), kWrongPin);
    EXPECT_THAT(driver_->answers(), ElementsAreArray(testCase.answersBefore));

    // The waiting prompts are answered inside this call, so the check below needs no event loop.
    // In the OTP case the password was used at the first factor, and this login adds only
    // "135790".
    login(testCase.second);
    auto answers = testCase.answersBefore;
    answers.insert(answers.end(), testCase.answersAfter.begin(), testCase.answersAfter.end());
    EXPECT_THAT(driver_->answers(), ElementsAreArray(answers));
    // The kept error was handed over when the prompt began to wait; answering that prompt must not
    // show it a second time.
    EXPECT_EQ(errors.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WaitingPrompts,
    ::testing::Values(
        // The user was used up by the attempt before.
        WaitingCase{"LoginPrompt", password(), {"login:", "login:", "Password: "}, {"alice"}, password(),
                    {"alice", kPassword}},
        WaitingCase{"SecondFactorWithoutOtp", password(), {"First Factor: ", "Second Factor: "}, {kPassword},
                    password(kPassword, kOtp), {kOtp}}),
    [](const ::testing::TestParamInfo<WaitingCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(LoginManagerTest, LoginWithEmptyQueueStartsDriverOnce)
{
    login(password());
    // An empty queue stays empty here, so the wait shows that no later timer starts the driver
    // again.
    waitOneBatch();
    EXPECT_THAT(driver_->calls(), ElementsAre("startAuth"));
}

TEST_F(LoginManagerTest, LoginAnswersWaitingPromptAtOnceAndStartsNothing)
{
    // The prompt cannot be answered on arrival since no user is known. The login then serves it
    // without waiting for the batch timer, and the conversation already under way must not be
    // started anew.
    send({ScriptedPamManager::prompt("login:")});
    login(password());
    EXPECT_THAT(driver_->calls(), ElementsAre(answerCall("alice")));
}

TEST_F(LoginManagerTest, ChangeAuthTokStartsNothingAndAnswersTheNextPrompt)
{
    // Unlike login, changeAuthTok leaves the driver alone even with an empty queue: it only stores
    // the secrets for prompts that a running conversation will send.
    manager_->changeAuthTok(Username("alice"), password(), password(kNewPassword));
    waitOneBatch();
    EXPECT_THAT(driver_->calls(), IsEmpty());

    send({ScriptedPamManager::prompt("New password: ")});
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_THAT(driver_->calls(), ElementsAre(answerCall(kNewPassword)));
}

// The timer restarts with each prompt: nothing is answered while prompts
// keep coming, then all of them in one pass.
TEST_F(LoginManagerTest, PromptsArrivingTogetherAreAnsweredInOnePass)
{
    login(password(kPassword, kOtp), QString("0a1b2c3d"));
    // Removes the startAuth of the login, so what is recorded from here on comes from the prompts.
    driver_->clearCalls();

    send({ScriptedPamManager::prompt("login:")});
    // Measured again after each prompt, since the delay must count from the last one. The prompts
    // come at about 0, 100 and 200 ms; a timer that did not restart would fire near 500, only 300
    // ms after the last prompt, and fall short of the 450 ms required at the end.
    qint64 lastPromptMs = driver_->elapsedMs();
    for (const char* prompt : {"Token Id: ", "Password: "}) {
        QTest::qWait(100);
        // If the planned 100 ms grew past 400, the 500 ms timer may be about to fire or have fired
        // already. An early answer would then say nothing about the manager, so the test is
        // skipped instead of failing.
        if (driver_->elapsedMs() - lastPromptMs > 400) {
            GTEST_SKIP() << "the machine was too busy to send the prompts 100 ms apart";
        }
        EXPECT_THAT(driver_->answers(), IsEmpty());
        send({ScriptedPamManager::prompt(prompt)});
        lastPromptMs = driver_->elapsedMs();
    }
    EXPECT_THAT(driver_->answers(), IsEmpty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !driver_->answers().empty(); }, kPatienceMs));
    // Seen on the first return to the event loop after the first answer.
    EXPECT_THAT(driver_->answers(), ElementsAre("alice", "0a1b2c3d", std::string(kPassword) + kOtp));
    // Coarse timers may fire up to 5 % early.
    EXPECT_GE(driver_->answerTimes().front() - lastPromptMs, 450);
}

// The texts PAM sends during one attempt, and the single text that the failure must carry to the
// user afterwards.
struct TextsCase {
    const char* name;
    std::vector<Step> texts;
    QString expected;
};

void PrintTo(const TextsCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class KeptTexts : public LoginManagerTest, public ::testing::WithParamInterface<TextsCase> {};

TEST_P(KeptTexts, LoginFailedCarriesTheKeptError)
{
    QSignalSpy failed(manager_.get(), &Managers::LoginManager::loginFailed);
    login(pin());
    // A copy, because the parameter is const and shared, and the failure has to be added behind
    // its texts.
    auto steps = GetParam().texts;
    steps.push_back(ScriptedPamManager::failure());
    send(steps);

    ASSERT_TRUE(QTest::qWaitFor([&] { return failed.count() == 1; }, kPatienceMs));
    EXPECT_EQ(failed.at(0).at(0).toString(), GetParam().expected);
}

// By default the latest text replaces the kept one. An empty text or a configuration notice is
// dropped and leaves the earlier error. "Unexpected authentication error" gives way to an earlier
// error but is kept when alone; spelt with a small "u" it is not recognised and replaces the
// earlier one like any other text.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeptTexts,
    ::testing::Values(
        TextsCase{"NoText", {}, ""},
        TextsCase{"LastErrorWins", {ScriptedPamManager::error("Token general error"), ScriptedPamManager::error(kWrongPin)},
                  kWrongPin},
        TextsCase{"UnexpectedErrorAfterAnEarlierOne",
                  {ScriptedPamManager::error(kWrongPin), ScriptedPamManager::error("Unexpected authentication error")},
                  kWrongPin},
        TextsCase{"UnexpectedErrorAlone",
                  {ScriptedPamManager::error("Unexpected authentication error")},
                  "Unexpected authentication error"},
        TextsCase{"UnexpectedErrorInOtherCase",
                  {ScriptedPamManager::error(kWrongPin), ScriptedPamManager::error("unexpected authentication error")},
                  "unexpected authentication error"},
        TextsCase{"MissingLibrariesAnywhere",
                  {ScriptedPamManager::error(kWrongPin),
                   ScriptedPamManager::error("Error: No PKCS libraries found. Connected devices won't be shown.")},
                  kWrongPin},
        TextsCase{"UnparsedLocalRecordsWithMoreText",
                  {ScriptedPamManager::error(kWrongPin),
                   ScriptedPamManager::error(
                       "Couldn't parse the local account records on the PC. Try run kestrix-cli reconfigure")},
                  kWrongPin},
        TextsCase{"UnparsedConfiguration",
                  {ScriptedPamManager::error(kWrongPin),
                   ScriptedPamManager::error("Couldn't parse the kestrix configuration file: line 3")},
                  kWrongPin},
        TextsCase{"UnparsedTokenRecords",
                  {ScriptedPamManager::error(kWrongPin),
                   ScriptedPamManager::error("Couldn't parse the account records on the token")},
                  kWrongPin},
        TextsCase{"EmptyError", {ScriptedPamManager::error(kWrongPin), ScriptedPamManager::error("")}, kWrongPin},
        // The regeneration failure stays what the user sees.
        TextsCase{"StrongPasswordFailureIsSticky",
                  {ScriptedPamManager::error("Strong password regeneration failed"),
                   ScriptedPamManager::error(kWrongPin), ScriptedPamManager::info("Some notice")},
                  "Strong password regeneration failed"},
        TextsCase{"OtherInformationIsAnError",
                  {ScriptedPamManager::error(kWrongPin), ScriptedPamManager::info("Your account expires soon")},
                  "Your account expires soon"},
        TextsCase{"InformationDroppedLikeAnError",
                  {ScriptedPamManager::error(kWrongPin),
                   ScriptedPamManager::info("Couldn't parse the account records on the token")},
                  kWrongPin},
        TextsCase{"RecognisedInformationStoresNothing",
                  {ScriptedPamManager::info("Strong password regeneration started"),
                   ScriptedPamManager::info("Strong password regeneration finished"),
                   ScriptedPamManager::info("Touch the token when the LED starts blinking rapidly")},
                  ""}),
    [](const ::testing::TestParamInfo<TextsCase>& testCase) { return std::string(testCase.param.name); });

// The regeneration failure holds its place only within its attempt. The second login must release
// it, or the wrong PIN of that attempt would be reported as a regeneration failure.
TEST_F(LoginManagerTest, NextLoginKeepsErrorsAgainAfterStrongPasswordFailure)
{
    QSignalSpy failed(manager_.get(), &Managers::LoginManager::loginFailed);
    login(pin());
    send({ScriptedPamManager::error("Strong password regeneration failed"), ScriptedPamManager::failure()});
    // No waiting is needed: an outcome is acted on as soon as it is delivered, without the batch
    // timer that prompts go through.
    ASSERT_EQ(failed.count(), 1);

    login(pin());
    send({ScriptedPamManager::error(kWrongPin), ScriptedPamManager::failure()});
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed.at(1).at(0).toString(), kWrongPin);
}

// Which signal each recognised information text gives.
TEST_F(LoginManagerTest, RecognisedInformationTextsSignal)
{
    std::vector<std::string> events;
    QObject::connect(manager_.get(), &Managers::LoginManager::strongPasswordStatusChanged,
                     [&](bool valid) { events.push_back(valid ? "strong password valid" : "strong password invalid"); });
    QObject::connect(manager_.get(), &Managers::LoginManager::tokenTouchRequested,
                     [&] { events.push_back("touch the token"); });
    // Listening for errors as well makes the exact list below prove that none of the recognised
    // texts also reaches the user as an error.
    QObject::connect(manager_.get(), &Managers::LoginManager::errorReceived,
                     [&](const QString& error) { events.push_back("error " + error.toStdString()); });

    // No login is made first, so the signals must not depend on an attempt being under way.
    // "Started" reports the strong password as invalid and "finished" as valid again.
    send({ScriptedPamManager::info("Touch the token when the LED starts blinking rapidly"),
          ScriptedPamManager::info("Strong password regeneration started"),
          ScriptedPamManager::info("Strong password regeneration finished")});
    EXPECT_THAT(events, ElementsAre("touch the token", "strong password invalid", "strong password valid"));
}

// The suite's texts in the catalogue of the user's language.
TEST_F(LoginManagerTest, TranslatedTextsAreRecognised)
{
    // Points the gettext domain at the test catalogues, so the translations looked up do not
    // depend on what is installed on the machine.
    bindtextdomain("kestrixsuite", KESTRIX_TEST_CATALOGUES);
    RussianLocale locale;
    if (!locale.available()) {
        GTEST_SKIP() << "no ru_RU.UTF-8 test locale";
    }
    QSignalSpy touch(manager_.get(), &Managers::LoginManager::tokenTouchRequested);
    QSignalSpy strongPassword(manager_.get(), &Managers::LoginManager::strongPasswordStatusChanged);
    QSignalSpy failed(manager_.get(), &Managers::LoginManager::loginFailed);
    const QString regenerationFailed = "Не удалось перегенерировать надёжный пароль";

    login(pin());
    // Two of these texts only signal, and the other two are notices to be dropped, whether they
    // come as an error or as information. Nothing is kept, so the first failure carries an empty
    // text.
    send({ScriptedPamManager::info("Коснитесь токена, когда индикатор начнёт часто мигать"),
          ScriptedPamManager::info("Перегенерация надёжного пароля завершена"),
          ScriptedPamManager::error("Ошибка: Не удалось разобрать файл настроек kestrix: строка 3"),
          ScriptedPamManager::info("Ошибка: Библиотеки PKCS не найдены. Подключённые устройства не будут показаны."),
          ScriptedPamManager::failure()});
    login(pin());
    // The sticky rule must hold for the translated text too: the wrong PIN that follows may not
    // replace the regeneration failure.
    send({ScriptedPamManager::error(regenerationFailed), ScriptedPamManager::error("Неверный ПИН-код"),
          ScriptedPamManager::failure()});

    EXPECT_EQ(touch.count(), 1);
    // An ASSERT, since reading the first signal of an empty spy below would be out of range.
    ASSERT_EQ(strongPassword.count(), 1);
    EXPECT_TRUE(strongPassword.at(0).at(0).toBool());
    ASSERT_EQ(failed.count(), 2);
    EXPECT_EQ(failed.at(0).at(0).toString(), "");
    EXPECT_EQ(failed.at(1).at(0).toString(), regenerationFailed);
}

// A logon that turns into a secret change. The reason is sent as an error between the logon
// prompts and the change prompts, and the answers are split at the point where the user has to
// enter the new secret.
struct ChangeCase {
    const char* name;
    Primitives::AuthTokDesc current;
    Primitives::AuthTokDesc next;
    std::vector<QString> logonPrompts;
    QString reason;
    std::vector<QString> changePrompts;
    std::vector<std::string> logonAnswers;
    std::vector<std::string> changeAnswers;
};

void PrintTo(const ChangeCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class SecretChange : public LoginManagerTest, public ::testing::WithParamInterface<ChangeCase> {};

// The change prompt waits for the user with the reason shown first; after
// changeAuthTok the change prompts are answered in turn.
TEST_P(SecretChange, ReasonThenRequestThenAnswersInTurn)
{
    const auto& testCase = GetParam();
    std::vector<Step> script;
    for (const auto& prompt : testCase.logonPrompts) {
        script.push_back(ScriptedPamManager::prompt(prompt));
    }
    script.push_back(ScriptedPamManager::error(testCase.reason));
    for (const auto& prompt : testCase.changePrompts) {
        script.push_back(ScriptedPamManager::prompt(prompt));
    }
    script.push_back(ScriptedPamManager::success());
    driver_->setScript(script);
    std::vector<std::string> events;
    QObject::connect(manager_.get(), &Managers::LoginManager::errorReceived,
                     [&](const QString& error) { events.push_back("error " + error.toStdString()); });
    QObject::connect(manager_.get(), &Managers::LoginManager::passwordChangeRequested,
                     [&] { events.push_back("change requested"); });
    QSignalSpy success(manager_.get(), &Managers::LoginManager::successLogin);

    login(testCase.current);
    // Both events come from the same pass over the queue, so waiting for the first is enough to
    // compare the pair and its order.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events.empty(); }, kPatienceMs * 2));
    EXPECT_THAT(events, ElementsAre("error " + testCase.reason.toStdString(), "change requested"));
    // Shows that the change prompt really waits. For the expired password, "Current password: "
    // must not be answered from the logon before the user has filled in the change form.
    waitOneBatch();
    EXPECT_THAT(driver_->answers(), ElementsAreArray(testCase.logonAnswers));

    // The current secret is given again because PAM may ask for it. The password case answers
    // "s3cret-pw" and then "n3w-s3cret" twice; the token case has no such prompt and sends only
    // "97531" twice.
    manager_->changeAuthTok(Username("alice"), testCase.current, testCase.next);
    ASSERT_TRUE(QTest::qWaitFor([&] { return success.count() == 1; }, kPatienceMs * 2));
    auto answers = testCase.logonAnswers;
    answers.insert(answers.end(), testCase.changeAnswers.begin(), testCase.changeAnswers.end());
    EXPECT_THAT(driver_->answers(), ElementsAreArray(answers));
    // The change continues the conversation that the logon opened, so the driver must not be
    // started a second time.
    EXPECT_EQ(driver_->calls().front(), "startAuth");
    EXPECT_EQ(std::count(driver_->calls().begin(), driver_->calls().end(), "startAuth"), 1);
    // Still the same two events: the later change prompts are answered from the stored secrets
    // without asking the user again or repeating the reason.
    EXPECT_EQ(events.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SecretChange,
    ::testing::Values(
        ChangeCase{"ExpiredPassword", password(), password(kNewPassword), {"login:", "Password: "},
                   "You are required to change your password immediately (administrator enforced)",
                   {"Current password: ", "New password: ", "Retype new password: "}, {"alice", kPassword},
                   {kPassword, kNewPassword, kNewPassword}},
        ChangeCase{"TokenPin", pin(), pin(kNewPin), {"login:", "PIN-code: "}, "PIN-code must be changed",
                   {"New PIN-code: ", "Retype new PIN-code: "}, {"alice", kPin}, {kNewPin, kNewPin}}),
    [](const ::testing::TestParamInfo<ChangeCase>& testCase) { return std::string(testCase.param.name); });

// An attempt brought to some state and then interrupted. The state decides how the driver is told:
// abortAuth for a plain logon, rejectAuthTokChange once a secret change has been requested.
struct InterruptCase {
    const char* name;
    std::vector<Step> before;
    QString message;
    bool changePrompt;
    const char* driverCall;
};

void PrintTo(const InterruptCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class Interrupts : public LoginManagerTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(Interrupts, FailWithTheMessageThenEndTheConversation)
{
    QSignalSpy failed(manager_.get(), &Managers::LoginManager::loginFailed);
    QSignalSpy changeRequested(manager_.get(), &Managers::LoginManager::passwordChangeRequested);
    login(password());
    send(GetParam().before);
    if (GetParam().changePrompt) {
        // The manager asks for a change only when its batch reaches the prompt. Interrupting
        // earlier would find it still in the plain logon state and test the wrong driver call.
        ASSERT_TRUE(QTest::qWaitFor([&] { return changeRequested.count() == 1; }, kPatienceMs));
    }
    // Leaves out the startAuth of the login, so the lists below hold just what the interrupt
    // itself causes.
    driver_->clearCalls();
    // The conversation is over before the screen says so.
    std::vector<std::string> callsAtTheFailure;
    QObject::connect(manager_.get(), &Managers::LoginManager::loginFailed,
                     [&](const QString&) { callsAtTheFailure = driver_->calls(); });

    manager_->interrupt(GetParam().message);
    ASSERT_EQ(failed.count(), 1);
    // The message given to interrupt is passed on as it is, even when empty: the wrong PIN error
    // kept in the WithEmptyMessage case must not take its place.
    EXPECT_EQ(failed.at(0).at(0).toString(), GetParam().message);
    EXPECT_THAT(driver_->calls(), ElementsAre(GetParam().driverCall));
    EXPECT_THAT(callsAtTheFailure, ElementsAre(GetParam().driverCall));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, Interrupts,
    ::testing::Values(
        InterruptCase{"WhileRunning", {}, "The operation took too long", false, "abortAuth"},
        InterruptCase{"WithEmptyMessage", {ScriptedPamManager::error(kWrongPin)}, "", false, "abortAuth"},
        InterruptCase{"AfterNewSecretPrompt", {ScriptedPamManager::prompt("New password: ")}, "Timed out", true,
                      "rejectAuthTokChange"},
        InterruptCase{"AfterCurrentSecretPrompt", {ScriptedPamManager::prompt("Current password: ")}, "Timed out", true,
                      "rejectAuthTokChange"}),
    [](const ::testing::TestParamInfo<InterruptCase>& testCase) { return std::string(testCase.param.name); });

// What the driver reports of an attempt that was ended here comes too
// late (an account step that took minutes): it is never acted on, and the
// next login's outcome counts again.
class LateOutcomes : public LoginManagerTest, public ::testing::WithParamInterface<ScriptedPamManager::Delivery> {
protected:
    // GetParam is static in gtest and its value is set before the fixture is built, so it can be
    // used here while the base class is still being constructed.
    LateOutcomes() : LoginManagerTest(GetParam()) {}
};

TEST_P(LateOutcomes, AfterAnInterruptOrACancelledChangeAreDropped)
{
    QSignalSpy failed(manager_.get(), &Managers::LoginManager::loginFailed);
    QSignalSpy success(manager_.get(), &Managers::LoginManager::successLogin);
    login(password());
    manager_->interrupt("Timed out");
    // Neither outcome may be signalled, as the interrupt has already ended this attempt with its
    // own failure.
    send({ScriptedPamManager::success(), ScriptedPamManager::failure()});
    login(password());
    send({ScriptedPamManager::prompt("New password: ")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver_->calls().size() >= 3; }, kPatienceMs));
    manager_->cancelAuthTokChange();
    send({ScriptedPamManager::success(), ScriptedPamManager::failure()});
    waitOneBatch();
    EXPECT_EQ(success.count(), 0);
    // The one failure is that of the interrupt. Cancelling a change is the user's own step and
    // signals no failure, and the four late outcomes add nothing.
    EXPECT_EQ(failed.count(), 1);

    // Each new login must make outcomes count again: this success raises its count to 1, and the
    // failure after the next login raises the failures from 1 to 2.
    login(password());
    send({ScriptedPamManager::success()});
    EXPECT_EQ(success.count(), 1);
    login(password());
    send({ScriptedPamManager::failure()});
    EXPECT_EQ(failed.count(), 2);
}

// Both kinds of delivery are covered because a late outcome may arrive through the event loop or
// straight from the driver's call, and must be dropped either way.
INSTANTIATE_TEST_SUITE_P(Drivers, LateOutcomes,
                         ::testing::Values(ScriptedPamManager::Delivery::Queued, ScriptedPamManager::Delivery::Direct),
                         [](const auto& testCase) {
                             return testCase.param == ScriptedPamManager::Delivery::Queued ? "Queued" : "Direct";
                         });

// A failed change attempt leaves the mode set, and only the next login
// clears it.
TEST_F(LoginManagerTest, NextLoginEndsTheSecretChangeMode)
{
    QSignalSpy changeRequested(manager_.get(), &Managers::LoginManager::passwordChangeRequested);
    login(password());
    send({ScriptedPamManager::prompt("New password: ")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changeRequested.count() == 1; }, kPatienceMs));
    // Ends the attempt while the change prompt is still unanswered, which leaves the change mode
    // set for the next login to clear.
    send({ScriptedPamManager::failure()});
    login(password());
    driver_->clearCalls();

    // The interrupt serves as a probe, since the mode cannot be read directly: a leftover change
    // mode would show as rejectAuthTokChange instead of abortAuth.
    manager_->interrupt("Timed out");
    EXPECT_THAT(driver_->calls(), ElementsAre("abortAuth"));
}

TEST_F(LoginManagerTest, CancelledChangeDropsTheWaitingPromptAndRejects)
{
    QSignalSpy changeRequested(manager_.get(), &Managers::LoginManager::passwordChangeRequested);
    login(password());
    send({ScriptedPamManager::prompt("New password: ")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return changeRequested.count() == 1; }, kPatienceMs));
    driver_->clearCalls();

    manager_->cancelAuthTokChange();
    EXPECT_THAT(driver_->calls(), ElementsAre("rejectAuthTokChange"));
    // The dropped prompt gets no answer from secrets given afterwards.
    manager_->changeAuthTok(Username("alice"), password(), password(kNewPassword));
    // An answer to a surviving prompt could also come from the batch timer, so the check waits
    // until a batch would have run.
    waitOneBatch();
    EXPECT_THAT(driver_->calls(), ElementsAre("rejectAuthTokChange"));
}

// A driver that tags its conversations, as the lock screen's does: it
// records each answer with the conversation it was meant for.
class TaggedDriver final : public Managers::PamManager {
public:
    // The manager must not use this for a driver that tags its conversations. The entry "untagged"
    // would spoil the exact list of answers and so reveal the call.
    void answer(const Utils::SecureString&) override { answers.emplace_back("untagged"); }
    bool tagsConversations() const override { return true; }
    // Records the number with the text, such as "1 'alice'". The length is passed explicitly, so
    // the copy does not rely on a terminating zero.
    void answerIn(std::uint64_t conversation, const Utils::SecureString& text) override
    {
        answers.push_back(std::to_string(conversation) + " '" + std::string(text.data(), text.size()) + "'");
    }
    // Only counts. No prompt follows by itself; the tests emit the driver's signals by hand and so
    // decide when each one arrives.
    void startAuth() override { ++starts; }
    void abortAuth() override {}
    void rejectAuthTokChange() override {}
    void setSessionHint(const QString&) override {}

    std::vector<std::string> answers;
    int starts = 0;
};

// The last prompt of an abandoned conversation comes late: it is dropped,
// so the next attempt starts a conversation of its own and answers only its
// prompts, each into that conversation.
TEST(TaggedConversations, APromptOfAnAbandonedConversationIsNeverAnswered)
{
    // These tests do not use the fixture, so they install the recording logger themselves and have
    // to reset it at their end.
    const auto recorded = KestrixTest::RecordingLogger::install();
    auto owned = std::make_shared<TaggedDriver>();
    TaggedDriver& driver = *owned;
    Managers::LoginManager manager(std::move(owned));
    QSignalSpy failed(&manager, &Managers::LoginManager::loginFailed);

    manager.login(Username("alice"), password(), std::nullopt);
    // The number must be announced before the prompts, because the manager tags its answers with
    // the conversation that is current.
    emit driver.conversationStarted(1);
    emit driver.requestReceived("login:");
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.answers.size() == 1; }, kPatienceMs));
    manager.interrupt("Timed out");
    // Belongs to conversation 1, which the interrupt has just ended. The wait of 800 ms outlasts
    // the 500 ms batch, so a prompt that was kept would be processed or left waiting by then.
    emit driver.requestReceived("Password: ");
    QTest::qWait(800);

    manager.login(Username("alice"), password(), std::nullopt);
    // If the late prompt had stayed in the queue, this login would have answered it with the
    // password instead of starting the driver, and the count would still be 1.
    EXPECT_EQ(driver.starts, 2);
    emit driver.conversationStarted(2);
    emit driver.requestReceived("login:");
    emit driver.requestReceived("Password: ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.answers.size() == 3; }, kPatienceMs));
    // One answer for the first conversation and two for the second: the password appears only
    // under 2, so it never went to the abandoned one.
    EXPECT_THAT(driver.answers, ElementsAre("1 'alice'", "2 'alice'", std::string("2 '") + kPassword + "'"));
    EXPECT_EQ(failed.count(), 1);
    Kestrix::resetLogger();
}

// A conversation that could not begin (a helper refused before its start)
// announces none: its failure still ends the attempt, after one that failed.
TEST(TaggedConversations, AFailureBeforeAnyConversationBeganEndsTheAttempt)
{
    const auto recorded = KestrixTest::RecordingLogger::install();
    auto owned = std::make_shared<TaggedDriver>();
    TaggedDriver& driver = *owned;
    Managers::LoginManager manager(std::move(owned));
    QSignalSpy failed(&manager, &Managers::LoginManager::loginFailed);

    manager.login(Username("alice"), password(), std::nullopt);
    emit driver.conversationStarted(1);
    emit driver.loginFailed();
    manager.login(Username("alice"), password(), std::nullopt);
    // No conversationStarted precedes this failure, so the last number the manager knows is that
    // of the ended conversation 1. The failure must still count for the new attempt, or the user
    // would be left waiting.
    emit driver.loginFailed();
    EXPECT_EQ(driver.starts, 2);
    EXPECT_EQ(failed.count(), 2);
    Kestrix::resetLogger();
}

TEST_F(LoginManagerTest, FinishAndSessionHintReachTheDriver)
{
    // Both calls are passed on at once and in order, with no login before them, and neither of
    // them starts the driver.
    manager_->setSessionHint("fly");
    manager_->finishLogin();
    EXPECT_THAT(driver_->calls(), ElementsAre("setSessionHint 'fly'", "finishLogin"));
}

} // namespace
