// The greeter's PAM adapter over a real conversation: the stand-in display
// manager runs PAM transactions (pam_wrapper, pam_matrix and the lock-screen
// tests' module for texts, odd prompts and an expired password) and the
// test answers each prompt through the adapter, as the logon flow does.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CallLog.h"
#include "DriverSignals.h"
#include "PamLocalAuthManager.h"
#include "PamServices.h"
#include "fly-dm-plugin/managers_impl/greeter/PamManagerGreeter.h"
#include "managers/LoginManager.h"

namespace {

using GreeterHost::CallLog;
using GreeterHost::PamLocalAuthManager;
using ::testing::ElementsAreArray;

// The limit in milliseconds for a whole conversation, not for one prompt. A conversation that
// never reaches an outcome then fails its test instead of blocking the program.
constexpr int kOutcomeWaitMs = 30000;

// QCoreApplication keeps references to argc and argv for as long as it lives, so all of them are
// static. The first call creates the application and later calls return the same one, which lets
// both suites ask for it in any order.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "greeter-pam-adapter";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until one of the two outcome signals; false when
// neither came in time.
template <typename Sender, typename Success, typename Failure>
bool awaitOutcome(Sender& sender, Success success, Failure failure)
{
    // An outcome emitted before this call is not noticed: the callers start the logon first and
    // rely on its outcome arriving from the event loop.
    QEventLoop loop;
    bool ended = false;
    const auto end = [&] {
        ended = true;
        loop.quit();
    };
    // The loop is the context object of both connections, so they end with it and a later signal
    // can't reach the locals captured by reference.
    QObject::connect(&sender, success, &loop, end);
    QObject::connect(&sender, failure, &loop, end);
    QTimer::singleShot(kOutcomeWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The outcome and the timer both quit the loop; only the outcome sets the flag, which tells
    // the two apart.
    return ended;
}

// Service files, written once before the first transaction.
void writeServices()
{
    static bool written = false;
    if (written) {
        return;
    }
    written = true;
    const PamServices& services = PamServices::services();
    // Each line is user, password and service, divided by colons. The second password is given as
    // escaped bytes, the same ones that the CyrillicPassword case answers with, so the comparison
    // doesn't depend on the encoding of the source.
    services.write("passdb", "alice:secret:fly-qdm\nboris:\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c:fly-qdm\n");
    const std::string matrix = PamServices::matrix() + " passdb=" + (services.directory() / "passdb").string();
    const std::string permit = "account required " + PamServices::systemModule("pam_permit.so") + "\n";
    // pam_matrix takes the user as given: the name is asked for first, as
    // the display manager's modules do.
    const std::string askUser =
        "auth required " + PamServices::systemModule("pam_succeed_if.so") + " quiet user != root\n";
    const std::string testModule = KESTRIX_LOCKPAM_TEST_MODULE;
    services.add("matrix", askUser + "auth required " + matrix + "\n" + permit);
    services.add("matrix-echo", askUser + "auth required " + matrix + " echo\n" + permit);
    // The test module stands before the question for the name, so its message and its error arrive
    // ahead of the login prompt, in the order that MessagesAndErrors expects.
    services.add("texts",
                 "auth required " + testModule + " messages\n" + askUser + "auth required " + matrix + "\n" + permit);
    // Neither a name nor a password is asked for here: the module's own prompt is the only one,
    // and the empty answer to it comes back in the text 'answer: '.
    services.add("answer-echo", "auth required " + testModule + " prompt=quote\n" + permit);
    // The account step reports the password as expired, which leads to the password step and its
    // three further prompts. There is no pam_permit line, since the test module decides the
    // account step.
    services.add("expired", askUser + "auth required " + matrix + "\naccount required " + testModule +
                                " expired\npassword required " + testModule + " change\n");
}

// What the test does at each prompt, in order.
struct Reply {
    // The text is used for Answer only. Abort gives up the conversation, while Reject turns down
    // the change of an expired password.
    enum Kind { Answer, Abort, Reject } kind;
    std::string text;
};
Reply answer(std::string text) { return {Reply::Answer, std::move(text)}; }
const Reply kAbort{Reply::Abort, {}};
const Reply kReject{Reply::Reject, {}};

// One scripted conversation. Each prompt uses up one reply, so replies and displayManagerPrompts
// have the same length; seen also holds messages, errors and the outcome, and says nothing of the
// echo flag.
struct ConversationCase {
    const char* name;
    const char* service;
    std::vector<Reply> replies;
    // The display manager's prompts with their echo flag.
    std::vector<std::string> displayManagerPrompts;
    // What the adapter emitted.
    std::vector<std::string> seen;
};

// The test starts the logon once, so the second 'login:' in AbortWhilePromptWaits has to come
// without its help. There, three replies meet three prompts: the abort takes the first 'login:',
// then alice and secret answer the new conversation, and no "failed" may stand between the two.
const ConversationCase kCases[] = {
    {"RightPassword", "matrix", {answer("alice"), answer("secret")},
     {"'login:' echo", "'Password: ' hidden"}, {"request 'login:'", "request 'Password: '", "success"}},
    {"WrongPassword", "matrix", {answer("alice"), answer("Secret")},
     {"'login:' echo", "'Password: ' hidden"}, {"request 'login:'", "request 'Password: '", "failed"}},
    {"CyrillicPassword", "matrix", {answer("boris"), answer("\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c")},
     {"'login:' echo", "'Password: ' hidden"}, {"request 'login:'", "request 'Password: '", "success"}},
    // Either flag arrives as the same request.
    {"EchoedPassword", "matrix-echo", {answer("alice"), answer("secret")},
     {"'login:' echo", "'Password: ' echo"}, {"request 'login:'", "request 'Password: '", "success"}},
    {"MessagesAndErrors", "texts", {answer("alice"), answer("secret")},
     {"'login:' echo", "'Password: ' hidden"},
     {"message 'Checking your account'", "error 'Caps Lock is on'", "request 'login:'", "request 'Password: '",
      "success"}},
    {"EmptyAnswerReachesPam", "answer-echo", {answer("")},
     {"'Say \"yes\":' echo"}, {"request 'Say \"yes\":'", "message 'answer: '", "success"}},
    // The abandoned conversation ends without an outcome; the next one
    // starts from its first prompt.
    {"AbortWhilePromptWaits", "matrix", {kAbort, answer("alice"), answer("secret")},
     {"'login:' echo", "'login:' echo", "'Password: ' hidden"},
     {"request 'login:'", "request 'login:'", "request 'Password: '", "success"}},
    {"ExpiredPasswordChanged", "expired",
     {answer("alice"), answer("secret"), answer("secret"), answer("Fresh-1"), answer("Fresh-1")},
     {"'login:' echo", "'Password: ' hidden", "'Current password: ' hidden", "'New password: ' hidden",
      "'Retype new password: ' hidden"},
     {"request 'login:'", "request 'Password: '", "request 'Current password: '", "request 'New password: '",
      "request 'Retype new password: '", "success"}},
    {"NewPasswordRefused", "expired", {answer("alice"), answer("secret"), kReject},
     {"'login:' echo", "'Password: ' hidden", "'Current password: ' hidden"},
     {"request 'login:'", "request 'Password: '", "request 'Current password: '", "failed"}},
};

class PamAdapterConversation : public ::testing::TestWithParam<ConversationCase> {
protected:
    // Runs once before the first test of the suite. Both calls do their work only the first time,
    // so the other suite can repeat them.
    static void SetUpTestSuite()
    {
        application();
        writeServices();
    }
};

TEST_P(PamAdapterConversation, AnswersReachPamAndTheOutcomeComesBack)
{
    const ConversationCase& c = GetParam();
    CallLog log;
    PamLocalAuthManager displayManager(c.service, log);
    // The adapter works on a bare pointer to the display manager, so it is declared later and
    // destroyed earlier.
    Managers::PamManagerGreeter adapter(&displayManager);
    // The recorder is attached before startAuth, so the signals of the first prompt are recorded
    // too.
    KestrixTest::DriverSignals emitted(adapter);
    std::vector<std::string> prompts;
    QObject::connect(&displayManager, &LocalAuthManager::requestReceived, [&](const QString& prompt, bool echo) {
        prompts.push_back("'" + prompt.toStdString() + (echo ? "' echo" : "' hidden"));
    });
    std::deque<Reply> replies(c.replies.begin(), c.replies.end());
    QObject::connect(&adapter, &Managers::PamManager::requestReceived, [&] {
        // A failed assertion leaves only this lambda. The surplus prompt then stays unanswered,
        // and the test goes on waiting for an outcome or the time limit.
        ASSERT_FALSE(replies.empty()) << "a prompt more than scripted";
        // The reply is copied and removed before it is acted on: should the next prompt arrive
        // from within the call below, it must find its own reply at the front.
        const Reply reply = replies.front();
        replies.pop_front();
        switch (reply.kind) {
        case Reply::Answer:
            adapter.answer(Utils::SecureString(reply.text));
            break;
        case Reply::Abort:
            adapter.abortAuth();
            break;
        case Reply::Reject:
            adapter.rejectAuthTokChange();
            break;
        }
    });

    adapter.startAuth();
    ASSERT_TRUE(awaitOutcome(adapter, &Managers::PamManager::successLogin, &Managers::PamManager::loginFailed))
        << "no outcome";
    // A late word from an abandoned conversation would be queued by now.
    QCoreApplication::processEvents();

    // The two records are compared separately because they differ: EchoedPassword has "'Password:
    // ' echo" on the display manager's side and a plain "request 'Password: '" from the adapter.
    EXPECT_THAT(emitted.seen(), ElementsAreArray(c.seen));
    EXPECT_THAT(prompts, ElementsAreArray(c.displayManagerPrompts));
    // Replies left over mean that PAM asked less often than scripted.
    EXPECT_TRUE(replies.empty());
}

INSTANTIATE_TEST_SUITE_P(StandInDisplayManager, PamAdapterConversation, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

struct LogonCase {
    const char* name;
    const char* password;
    bool succeeds;
};

class GreeterLogon : public ::testing::TestWithParam<LogonCase> {
protected:
    static void SetUpTestSuite()
    {
        application();
        writeServices();
    }
};

// The logon flow's interpreter answers the display manager's prompts itself.
TEST_P(GreeterLogon, InterpreterOverTheAdapter)
{
    CallLog log;
    PamLocalAuthManager displayManager("matrix", log);
    // The login manager shares ownership of the adapter, but the adapter only points to the
    // display manager, which therefore has to outlive both.
    Managers::LoginManager manager(std::make_shared<Managers::PamManagerGreeter>(&displayManager));
    // The spies count from before the login, so they also catch a signal that comes before the
    // wait begins.
    QSignalSpy succeeded(&manager, &Managers::LoginManager::successLogin);
    QSignalSpy failed(&manager, &Managers::LoginManager::loginFailed);
    manager.login(Username(QStringLiteral("alice")),
                  Primitives::AuthTokDesc{Primitives::Password, Utils::SecureString(GetParam().password), std::nullopt},
                  std::nullopt);
    ASSERT_TRUE(awaitOutcome(manager, &Managers::LoginManager::successLogin, &Managers::LoginManager::loginFailed))
        << "no outcome";
    // Exactly one signal, exactly once: a wrong password must give 0 successes and 1 failure, so a
    // repeated or contradictory outcome fails as well.
    EXPECT_EQ(succeeded.size(), GetParam().succeeds ? 1 : 0);
    EXPECT_EQ(failed.size(), GetParam().succeeds ? 0 : 1);
    // The mode has to be set before any other call that the display manager records.
    EXPECT_EQ(log.calls().front(), "enableGenericMode");
}

INSTANTIATE_TEST_SUITE_P(StandInDisplayManager, GreeterLogon,
                         ::testing::Values(LogonCase{"RightPassword", "secret", true},
                                           LogonCase{"WrongPassword", "wrong", false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
