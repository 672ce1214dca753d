// The monitor's process frame: one worker per session, the watchdog's
// restarts and its slower ones, the stop, and the exit codes.
#include <sys/stat.h>

#include "MonitorSession.h"
#include "utils/Files.h"

namespace MonitorTest {
namespace {

class MonitorProcess : public MonitorSession {
protected:
    // A file in the user's runtime directory, made as the user would.
    void writeAsUser(const fs::path& path, const std::string& content) const
    {
        Utils::writeFile(path, content);
        for (fs::path part = path; part != runtimeDir(); part = part.parent_path()) {
            ::chown(part.c_str(), account().uid, account().gid);
        }
    }

    std::string watchdogLine(const std::string& message) const
    {
        return "[Uid: '" + std::to_string(account().uid) + "'] " + message;
    }
};

TEST_F(MonitorProcess, ASecondMonitorOfTheSessionLeavesTheFirstAlone)
{
    addMakerLibrary();
    leaveLoginInfo(DisconnectAction::Lock);
    KestrixTest::Program& first = startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    const std::optional<pid_t> worker = workerPid();
    ASSERT_TRUE(worker);
    const std::string pidText = Utils::readFile(pidFile());
    EXPECT_EQ(pidText, std::to_string(*worker));

    KestrixTest::Program& second = startMonitor();
    EXPECT_EQ(second.wait(20s), 2);
    // The collector may write the line a moment after the exit.
    EXPECT_TRUE(waitFor("Event monitor is already running for this session"));
    EXPECT_EQ(count("Event monitor is already running for this session"), 1u);
    EXPECT_TRUE(first.running());
    EXPECT_EQ(Utils::readFile(pidFile()), pidText);
    EXPECT_TRUE(fs::exists(followedCopy()));
}

TEST_F(MonitorProcess, AStalePidFileIsReplaced)
{
    addMakerLibrary();
    const pid_t gone = [] {
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(0);
        }
        ::waitpid(child, nullptr, 0);
        return child;
    }();
    writeAsUser(pidFile(), std::to_string(gone));
    startMonitor();
    ASSERT_TRUE(KestrixTest::eventually([&] { return Utils::readFile(pidFile()) != std::to_string(gone); }, 10s));
    const std::optional<pid_t> worker = workerPid();
    ASSERT_TRUE(worker);
    EXPECT_EQ(::kill(*worker, 0), 0);
}

// Nothing was watched: no lock, but no give-up either.
TEST_F(MonitorProcess, AWorkerKilledAtEveryStartIsStartedAgainMoreSlowly)
{
    addMakerLibrary();
    KestrixTest::Program& monitor = startMonitor();
    pid_t last = 0;
    long long killed = 0;
    for (int start = 0; start < 4; ++start) {
        std::optional<pid_t> worker;
        ASSERT_TRUE(KestrixTest::eventually(
            [&] {
                worker = workerPid(0ms);
                return worker && *worker != last && ::kill(*worker, 0) == 0;
            },
            15s))
            << "start " << start;
        if (start == 3) {
            // The fourth start waited for the first pause.
            EXPECT_GT(monotonicNanoseconds() - killed, 4'500'000'000LL);
            break;
        }
        last = *worker;
        killed = monotonicNanoseconds();
        ::kill(last, SIGKILL);
    }
    EXPECT_TRUE(monitor.running());
    EXPECT_EQ(recordsEndingWith(watchdogLine("Too many fast fails in row")), 1u);
    EXPECT_TRUE(locks().empty());
}

TEST_F(MonitorProcess, SigtermStopsTheWaitingThreadsAndCleansUp)
{
    addMakerLibrary();
    addLibrary("libjacarta.so", TestToken::Presets::aladdinLibrary());
    leaveLoginInfo(DisconnectAction::Lock);
    KestrixTest::Program& monitor = startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    const std::optional<pid_t> worker = workerPid();
    ASSERT_TRUE(worker);
    // Both threads are in their slot-event waits by then.
    std::this_thread::sleep_for(500ms);
    ::kill(*worker, SIGTERM);
    EXPECT_EQ(monitor.wait(20s), 0);
    EXPECT_FALSE(fs::exists(pidFile()));
    EXPECT_FALSE(fs::exists(followedCopy()));
    EXPECT_TRUE(roadLocksAre(0));
}

struct ForGoodCase {
    std::string name;
    bool libraries;
    std::map<std::string, std::string> environment;
    std::string message;
    // What the lock logs; empty for none.
    std::string lock;
};

void PrintTo(const ForGoodCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class FailedForGood : public MonitorProcess, public ::testing::WithParamInterface<ForGoodCase> {};

TEST_P(FailedForGood, ExitsWith2AfterOneRun)
{
    const ForGoodCase& testCase = GetParam();
    if (testCase.libraries) {
        addMakerLibrary();
    }
    leaveLoginInfo(DisconnectAction::Lock);
    KestrixTest::Program& monitor = startMonitor(testCase.environment);
    EXPECT_EQ(monitor.wait(20s), 2);
    EXPECT_EQ(recordsEndingWith("] " + testCase.message), 1u);
    EXPECT_EQ(recordsEndingWith("Too many fast fails in row"), 0u);
    if (testCase.lock.empty()) {
        EXPECT_TRUE(locks().empty());
    } else {
        // Nothing is left to watch the token: the session it would lock is
        // locked, by the worker (and by the watchdog's own watch when that
        // covered for a slow start).
        EXPECT_TRUE(KestrixTest::eventually([&] { return !locks().empty(); }));
        EXPECT_TRUE(KestrixTest::eventually([&] { return recordsEndingWith(testCase.lock) == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FailedForGood,
    ::testing::Values(ForGoodCase{"NoLibraryDirectory", false, {}, "No PKCS libraries found. Connected devices won't be shown.",
                                  "No token library can watch the logon token: the session is locked"},
                      ForGoodCase{"NoSessionId", true, {{"XDG_SESSION_ID", ""}}, "Can't detect session id", ""}),
    [](const ::testing::TestParamInfo<ForGoodCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace MonitorTest
