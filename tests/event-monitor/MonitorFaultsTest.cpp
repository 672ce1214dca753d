// Faults around the watch: a library whose slot-event wait keeps failing, a
// pull whose slot cannot be read, a worker that dies, and a lock that fails
// until logind is back.
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "MonitorSession.h"
#include "pkcs11/Cryptoki.h"

namespace MonitorTest {
namespace {

// User and system time of the process so far, in seconds.
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int index = 3; index < 14; ++index) {
        fields >> field;
    }
    long long user = 0;
    long long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

class MonitorFaults : public MonitorSession {};

TEST_F(MonitorFaults, AWaitThatKeepsFailingPausesAndLogsOnce)
{
    Library& failing = addLibrary("libvondrel.so", TestToken::Presets::belmoLibrary());
    failing.tokens().addFault("C_WaitForSlotEvent", CKR_DEVICE_ERROR, 1, 0);
    Library& working = addLibrary("libjacarta.so", TestToken::Presets::aladdinLibrary());
    working.tokens().addToken("logon", TestToken::Presets::vondrelQuill3("0000000B"));
    working.tokens().insert(0, "logon");
    leaveLoginInfo(DisconnectAction::Lock);
    KestrixTest::Program& monitor = startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    const std::optional<pid_t> worker = workerPid();
    ASSERT_TRUE(worker);
    const double before = cpuSeconds(*worker);
    std::this_thread::sleep_for(4s);
    // A retry at once would keep a core busy all the while.
    EXPECT_LT(cpuSeconds(*worker) - before, 1.0);
    std::size_t errors = 0;
    for (const std::string& message : messages()) {
        errors += message.rfind("Error happened in token monitor: ", 0) == 0;
    }
    EXPECT_EQ(errors, 1u) << ::testing::PrintToString(messages());

    working.tokens().remove(0);
    EXPECT_TRUE(waitForLocks(1));

    // The stop cuts a pause short.
    const auto asked = std::chrono::steady_clock::now();
    ::kill(*worker, SIGTERM);
    EXPECT_EQ(monitor.wait(20s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
}

// The module reports the pull, but the slot cannot be read then: the event
// is gone with the failure, so the watch reads the target's slot once more
// after it. A later failure is no second pull.
struct LostPullCase {
    std::string name;
    DisconnectAction action;
    std::size_t locks;
    std::size_t logged;
};

void PrintTo(const LostPullCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class LostPull : public MonitorFaults, public ::testing::WithParamInterface<LostPullCase> {};

TEST_P(LostPull, APullWhoseSlotCannotBeReadStillActsOnce)
{
    const LostPullCase& testCase = GetParam();
    const std::string failure = "Error happened in token monitor: PKCS11: CKR_DEVICE_ERROR";
    Library& library = addMakerLibrary();
    leaveLoginInfo(testCase.action);
    startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    // Nothing else reads a slot until the pull's event.
    library.tokens().addFault("C_GetSlotInfo", CKR_DEVICE_ERROR);
    library.tokens().remove(0);
    ASSERT_TRUE(waitFor(kDisconnected)) << ::testing::PrintToString(messages());
    ASSERT_EQ(count(failure), 1u);

    // The other slot's event is the first wait that works since.
    library.tokens().insert(1, "other");
    ASSERT_TRUE(waitFor("Token monitor waits for slot events again")) << ::testing::PrintToString(messages());
    // The next wait fails, before or after that slot's next event.
    library.tokens().addFault("C_WaitForSlotEvent", CKR_DEVICE_ERROR);
    library.tokens().remove(1);
    ASSERT_TRUE(waitFor(failure, 2)) << ::testing::PrintToString(messages());
    // Its pause of one second is over by then.
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(count(kDisconnected), 1u) << ::testing::PrintToString(messages());
    EXPECT_TRUE(roadLocksAre(testCase.locks));
    EXPECT_EQ(count("Token disconnected"), testCase.logged);
}

INSTANTIATE_TEST_SUITE_P(Actions, LostPull,
                         ::testing::Values(LostPullCase{"Lock", DisconnectAction::Lock, 1, 0},
                                           LostPullCase{"None", DisconnectAction::None, 0, 1}),
                         [](const ::testing::TestParamInfo<LostPullCase>& testCase) { return testCase.param.name; });

TEST_F(MonitorFaults, AWorkerRestartedAfterACrashStillLocks)
{
    Library& library = addMakerLibrary();
    leaveLoginInfo(DisconnectAction::Lock);
    startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    const std::optional<pid_t> first = workerPid();
    ASSERT_TRUE(first);
    ::kill(*first, SIGKILL);
    // The new worker has no login information left but the copy.
    ASSERT_TRUE(waitFor("Found target slot", 2));
    EXPECT_FALSE(loginInfoLeft());
    const std::optional<pid_t> second = workerPid();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    std::this_thread::sleep_for(500ms);
    library.tokens().remove(0);
    EXPECT_TRUE(waitForLocks(1));
    // Logged after the action.
    EXPECT_TRUE(waitFor(kDisconnected));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(count(kDisconnected), 1u);
}

TEST_F(MonitorFaults, AFailedLockIsLoggedAndAskedForAgainUntilLogindIsBack)
{
    Library& library = addMakerLibrary();
    leaveLoginInfo(DisconnectAction::Lock);
    startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    stopLogind();
    library.tokens().remove(0);
    ASSERT_TRUE(waitFor(kDisconnected));
    EXPECT_TRUE(waitFor("Can't lock the session: loginctl ended with status 1"));
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(startLogind());
    EXPECT_TRUE(waitForLocks(1, 3s));
}

} // namespace
} // namespace MonitorTest
