// The greeter's adapters over the stand-in display manager's managers:
// what each call becomes on the display manager, and what its signals
// become on the logon flow's side.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CallLog.h"
#include "DriverSignals.h"
#include "RecordingLocalAuthManager.h"
#include "RecordingShutdownManager.h"
#include "ScriptedKeyboardManager.h"
#include "ScriptedUsersManager.h"
#include "fly-dm-plugin/managers_impl/greeter/KeyboardManagerGreeter.h"
#include "fly-dm-plugin/managers_impl/greeter/PamManagerGreeter.h"
#include "fly-dm-plugin/managers_impl/greeter/PowerOffManagerGreeter.h"
#include "fly-dm-plugin/managers_impl/greeter/UsersManagerGreeter.h"

namespace {

using GreeterHost::CallLog;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One row for the users test. The name becomes the suffix of the test's name, so it must be unique
// in the table and made of letters, digits or underscores.
struct UsersCase {
    const char* name;
    QStringList logins;
    // name|domain for each user, in order.
    std::vector<std::string> users;
};

// The bar makes an empty part visible: "dave@" is expected as "dave|", the same as a login without
// any at sign, and an empty login as a lone "|". For "eve@one@two" the domain ends at the second
// at sign, which leaves "eve|one".
const UsersCase kUsersCases[] = {
    {"None", {}, {}},
    {"Plain", {"alice"}, {"alice|"}},
    {"WithDomain", {"bob@corp.example"}, {"bob|corp.example"}},
    // Order kept, nothing skipped: empty and repeated names included.
    {"MixedInOrder",
     {"zoe", "carol@ad.example", "", "zoe", "dave@"},
     {"zoe|", "carol|ad.example", "|", "zoe|", "dave|"}},
    {"SecondAtSignDropsTheRest", {"eve@one@two"}, {"eve|one"}},
};

class UsersAdapter : public ::testing::TestWithParam<UsersCase> {};

// Joins each name and domain to one string, so that a single vector comparison checks the count,
// the order and both parts. The log is compared last, after the session queries, so it would show
// any call they caused.
TEST_P(UsersAdapter, SplitsEveryLoginAndOffersOnlyFly)
{
    CallLog log;
    GreeterHost::ScriptedUsersManager displayManager(GetParam().logins, log);
    Managers::UsersManagerGreeter adapter(&displayManager);
    std::vector<std::string> users;
    for (const Username& user : adapter.users()) {
        users.push_back(user.name.toStdString() + "|" + user.domain.toStdString());
    }
    EXPECT_EQ(users, GetParam().users);
    EXPECT_EQ(adapter.sessions(), QStringList{"Fly"});
    EXPECT_EQ(adapter.defaultSession(), "Fly");
    // One call on the display manager per users(), none for the sessions.
    EXPECT_THAT(log.calls(), ElementsAre("users"));
}

INSTANTIATE_TEST_SUITE_P(Logins, UsersAdapter, ::testing::ValuesIn(kUsersCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A suite of its own, since GoogleTest does not let plain tests share a suite name with the
// parameterised fixture UsersAdapter.
TEST(UsersAdapterFailure, PassesTheDisplayManagersExceptionOn)
{
    CallLog log;
    GreeterHost::ScriptedUsersManager displayManager({"alice"}, log);
    displayManager.failWith("user database unavailable");
    Managers::UsersManagerGreeter adapter(&displayManager);
    try {
        // ADD_FAILURE is reached only if nothing is thrown. An exception of a type other than
        // std::runtime_error escapes the handler and also fails the test.
        adapter.users();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "user database unavailable");
    }
}

// Both calls go into one log, so the test pins each number to its operation: swapped numbers would
// give "doShutdown 1" first.
TEST(PowerOffAdapter, ShutdownIsActionZeroAndRebootOne)
{
    CallLog log;
    GreeterHost::RecordingShutdownManager displayManager(log);
    Managers::PowerOffManagerGreeter adapter(&displayManager);
    adapter.shutdown();
    adapter.reboot();
    EXPECT_THAT(log.calls(), ElementsAre("doShutdown 0", "doShutdown 1"));
}

TEST(KeyboardAdapter, ReEmitsTheDisplayManagersLayoutsAndSwitchesThroughIt)
{
    CallLog log;
    GreeterHost::ScriptedKeyboardManager displayManager({"us", "ru"}, log);
    Managers::KeyboardManagerGreeter adapter(&displayManager);
    // Attached before anything happens, so the size of 1 further down also proves that merely
    // reading the current layout emits nothing.
    QSignalSpy changed(&adapter, &Managers::KeyBoardManager::layoutChanged);

    EXPECT_EQ(adapter.currentLayout(), "us");
    // Emitted directly on the display manager, without a switch, to test the forwarding alone. The
    // text must arrive unchanged, variant in brackets included.
    emit displayManager.layoutChanged("de(neo)");
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), "de(neo)");

    // The display manager announces the switch once; the adapter adds nothing.
    adapter.switchLayout();
    // The count is cumulative: one signal from the emission above and one from the switch. A count
    // of 3 would mean that the adapter emits on its own besides forwarding. ASSERT stops the test
    // before at(1) could reach past the end.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed.at(1).at(0).toString(), "ru");
    EXPECT_THAT(log.calls(), ElementsAre("getCurrentLayout", "changeLayout"));
}

TEST(KeyboardAdapter, SwitchCombinationsThrowNotImplemented)
{
    CallLog log;
    GreeterHost::ScriptedKeyboardManager displayManager({"us"}, log);
    Managers::KeyboardManagerGreeter adapter(&displayManager);
    try {
        adapter.switchCombinations();
        // What is expected is a thrown string literal, which arrives as const char*. A handler for
        // std::exception would not catch it, so callers need this handler type too.
        ADD_FAILURE() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "not implemented");
    }
    EXPECT_THAT(log.calls(), IsEmpty());
}

// An operation on the adapter, called through the PamManager interface, and the display manager
// calls it must cause, in order. An empty list means that the operation must cause none.
struct PamCallCase {
    const char* name;
    std::function<void(Managers::PamManager&)> call;
    std::vector<std::string> displayManagerCalls;
};

// Only call names are compared: the "Answer" row shows that an answer is passed on, not which
// text. Starting and aborting share one expected call, so aborting leads straight into a new
// conversation.
const PamCallCase kPamCallCases[] = {
    {"Answer", [](Managers::PamManager& m) { m.answer(Utils::SecureString("secret")); }, {"sendAnswerToPam"}},
    {"StartAuth", [](Managers::PamManager& m) { m.startAuth(); }, {"enableGenericMode"}},
    {"AbortAuthStartsAfreshToo", [](Managers::PamManager& m) { m.abortAuth(); }, {"enableGenericMode"}},
    {"RejectAuthTokChange", [](Managers::PamManager& m) { m.rejectAuthTokChange(); },
     {"newPasswordInsertionRejected"}},
    {"SessionHintIsIgnored", [](Managers::PamManager& m) { m.setSessionHint("Fly"); }, {}},
    {"FinishLoginDoesNothing", [](Managers::PamManager& m) { m.finishLogin(); }, {}},
};

class PamAdapterCalls : public ::testing::TestWithParam<PamCallCase> {};

TEST_P(PamAdapterCalls, BecomeTheDisplayManagersCalls)
{
    CallLog log;
    GreeterHost::RecordingLocalAuthManager displayManager(log);
    Managers::PamManagerGreeter adapter(&displayManager);
    // Listens from before the operation, so that a signal emitted during the call would be caught.
    // Operations must not be echoed to the logon flow as signals.
    KestrixTest::DriverSignals emitted(adapter);
    GetParam().call(adapter);
    EXPECT_EQ(log.calls(), GetParam().displayManagerCalls);
    EXPECT_THAT(emitted.seen(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Operations, PamAdapterCalls, ::testing::ValuesIn(kPamCallCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A signal emitted by the display manager and the one line that DriverSignals must note for it on
// the adapter's side.
struct PamSignalCase {
    const char* name;
    std::function<void(LocalAuthManager&)> emission;
    std::string seen;
};

// The prompt rows and the error rows come in pairs that differ only in the flag and expect the
// same line, which is how the table shows that the flag is dropped.
const PamSignalCase kPamSignalCases[] = {
    {"Message", [](LocalAuthManager& m) { emit m.messageReceived("Checking"); }, "message 'Checking'"},
    {"EchoedPrompt", [](LocalAuthManager& m) { emit m.requestReceived("login:", true); }, "request 'login:'"},
    {"HiddenPrompt", [](LocalAuthManager& m) { emit m.requestReceived("login:", false); }, "request 'login:'"},
    {"Error", [](LocalAuthManager& m) { emit m.pamErrorReceived("Caps Lock", false); }, "error 'Caps Lock'"},
    {"ErrorDuringChange", [](LocalAuthManager& m) { emit m.pamErrorReceived("Caps Lock", true); },
     "error 'Caps Lock'"},
    {"Failure", [](LocalAuthManager& m) { emit m.loginFailed(); }, "failed"},
    {"Success", [](LocalAuthManager& m) { emit m.successLogin(); }, "success"},
};

class PamAdapterSignals : public ::testing::TestWithParam<PamSignalCase> {};

// The listener must exist before the emission, and ElementsAre with one element rejects both a
// lost and a doubled signal. The empty log shows that receiving a signal makes the adapter call
// nothing back.
TEST_P(PamAdapterSignals, ArriveOnceWithTheTextAndWithoutTheFlag)
{
    CallLog log;
    GreeterHost::RecordingLocalAuthManager displayManager(log);
    Managers::PamManagerGreeter adapter(&displayManager);
    KestrixTest::DriverSignals emitted(adapter);
    GetParam().emission(displayManager);
    EXPECT_THAT(emitted.seen(), ElementsAre(GetParam().seen));
    EXPECT_THAT(log.calls(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(DisplayManagerSignals, PamAdapterSignals, ::testing::ValuesIn(kPamSignalCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
