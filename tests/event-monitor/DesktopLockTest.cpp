// The lock-state follower with the desktop's lockers: the display
// manager's lock and its fallback, a lock taken but not seen, the screen
// savers, forged signals, and logind closing, absent or gone.
#include "LockFollowerFixture.h"

namespace MonitorTest {
namespace {

struct FallbackCase {
    std::string name;
    bool sessionPath;
    bool refused;
    std::string message;
};

void PrintTo(const FallbackCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class DisplayManagerFallback : public LockFollower, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(DisplayManagerFallback, AFailedLockIsLoggedAndDmToolLocks)
{
    const FallbackCase& testCase = GetParam();
    setSystemGui(false);
    if (testCase.refused) {
        refuseDisplayManagerLock();
    }
    watchedToken("", testCase.sessionPath ? std::map<std::string, std::string>{}
                                          : std::map<std::string, std::string>{{"XDG_SESSION_PATH", ""}});
    ASSERT_TRUE(lockSession());
    EXPECT_TRUE(waitFor(testCase.message));
    EXPECT_TRUE(KestrixTest::eventually([&] { return stubs_.callsOf("dm-tool lock") == 1; }, 5s));
    EXPECT_TRUE(displayManagerLocks().empty());
    // The one first on PATH is never the system's.
    EXPECT_EQ(stubs_.callsOf("path dm-tool lock"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DisplayManagerFallback,
    ::testing::Values(FallbackCase{"NoSessionPath", false, false,
                                   "Can't run lightdm lock using DBus: Can't get sessionPath"},
                      FallbackCase{"Refused", true, true,
                                   "Can't run lightdm lock using DBus: org.freedesktop.DBus.Error.AccessDenied: Lock "
                                   "refused"}),
    [](const ::testing::TestParamInfo<FallbackCase>& testCase) { return testCase.param.name; });

// The display manager's answer is no lock seen: while nothing shows the
// lock, it is logged, the target stays and the lock is asked for again.
struct TakenLockCase {
    std::string name;
    bool refused;
};

void PrintTo(const TakenLockCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class TakenLock : public LockFollower, public ::testing::WithParamInterface<TakenLockCase> {};

TEST_P(TakenLock, IsNoLockSeen)
{
    setSystemGui(false);
    withoutLocker();
    if (GetParam().refused) {
        // Refused on the bus: dm-tool takes it, with its exit status 0.
        refuseDisplayManagerLock();
    }
    Library& library = watchedToken("");
    library.tokens().remove(0);
    ASSERT_TRUE(waitForLocks(1));
    EXPECT_TRUE(waitFor("Can't wait for session lock")) << ::testing::PrintToString(messages());
    EXPECT_TRUE(waitFor("The session is not seen locked: asking again"));
    EXPECT_TRUE(waitForLocks(2, 5s));
    const auto displayManagerTook = [&] {
        return GetParam().refused ? stubs_.callsOf("dm-tool lock") : displayManagerLocks().size();
    };
    // Every lock is asked again, the display manager's too.
    EXPECT_TRUE(KestrixTest::eventually([&] { return displayManagerTook() >= 2; }, 5s));
    // The pull is still followed: the token put back and pulled again acts.
    library.tokens().insert(0, "logon");
    std::this_thread::sleep_for(500ms);
    const std::size_t disconnected = count(kDisconnected);
    library.tokens().remove(0);
    EXPECT_TRUE(waitFor(kDisconnected, disconnected + 1));
}

INSTANTIATE_TEST_SUITE_P(Answers, TakenLock,
                         ::testing::Values(TakenLockCase{"DBusReply", false}, TakenLockCase{"DmToolExitingZero", true}),
                         [](const ::testing::TestParamInfo<TakenLockCase>& testCase) { return testCase.param.name; });

TEST_F(LockFollower, FlyLocksThroughNeitherScreenSaverNorDisplayManager)
{
    setSystemGui(false);
    withoutLocker();
    watchedToken("fly");
    ASSERT_TRUE(lockSession());
    ASSERT_TRUE(waitFor("Can't wait for session lock"));
    EXPECT_TRUE(displayManagerLocks().empty());
    EXPECT_TRUE(stubs_.calls().empty()) << ::testing::PrintToString(stubs_.calls());
}

TEST_F(LockFollower, KdeIsOnlyRead)
{
    setSystemGui(true);
    ASSERT_TRUE(startScreenSaverService("false"));
    watchedToken("KDE");
    ASSERT_TRUE(lockSession());
    ASSERT_TRUE(waitFor("Can't wait for session lock"));
    EXPECT_GT(screenSaverQueries(), 0u);
    EXPECT_TRUE(stubs_.calls().empty());
    // Its own activity is what the follower follows.
    std::this_thread::sleep_for(kSettle);
    setScreenSaverAnswer("true");
    std::this_thread::sleep_for(kSettle);
    leaveLoginInfo(DisconnectAction::Lock);
    setScreenSaverAnswer("false");
    ASSERT_TRUE(waitFor("Found target slot", 2));
    EXPECT_EQ(count("Can't wait for session unlock"), 0u);
    // An answer that is an error unlocks nothing.
    setScreenSaverAnswer("true");
    std::this_thread::sleep_for(kSettle);
    setScreenSaverAnswer("error");
    leaveLoginInfo(DisconnectAction::Lock);
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(count("Found target slot"), 2u);
    EXPECT_TRUE(loginInfoLeft());
}

TEST_F(LockFollower, ARussianLocaleStillSeesTheLock)
{
    setSystemGui(true);
    watchedToken("GNOME", {{"LC_ALL", "ru_RU.UTF-8"}, {"LANG", "ru_RU.UTF-8"}});
    ASSERT_TRUE(lockSession());
    ASSERT_TRUE(KestrixTest::eventually([&] { return stubs_.active(); }, 5s));
    std::this_thread::sleep_for(kSettle);
    // An answer misread would repeat the lock twenty times and then report
    // that the session never locked.
    EXPECT_EQ(stubs_.callsOf(std::string(kGnome) + " --lock"), 1u);
    EXPECT_EQ(count("Can't wait for session lock"), 0u);
    // A poll misreading the answer would unlock it again.
    EXPECT_EQ(stubs_.callsOf(std::string(kGnome) + " --unlock"), 0u);
    EXPECT_TRUE(stubs_.active());
}

TEST_F(LockFollower, AScreenSaverThatCannotBeAskedIsNotUnlocked)
{
    setSystemGui(true);
    watchedToken("GNOME");
    ASSERT_TRUE(lockSession());
    ASSERT_TRUE(KestrixTest::eventually([&] { return stubs_.active(); }, 5s));
    std::this_thread::sleep_for(kSettle);
    stubs_.setQueryFails(true);
    leaveLoginInfo(DisconnectAction::Lock);
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(stubs_.callsOf(std::string(kGnome) + " --unlock"), 0u);
    EXPECT_TRUE(stubs_.active());
    EXPECT_TRUE(loginInfoLeft());
}

TEST_F(LockFollower, ForgedSignalsChangeNothing)
{
    setSystemGui(true);
    watchedToken("GNOME");
    // A forged Lock while unlocked.
    forgeSessionSignal("Lock");
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(stubs_.callsOf(std::string(kGnome) + " --lock"), 0u);

    ASSERT_TRUE(lockSession());
    ASSERT_TRUE(KestrixTest::eventually([&] { return stubs_.active(); }, 5s));
    std::this_thread::sleep_for(kSettle);
    leaveLoginInfo(DisconnectAction::Lock);
    forgeSessionSignal("Unlock");
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(stubs_.callsOf(std::string(kGnome) + " --unlock"), 0u);
    EXPECT_TRUE(stubs_.active());
    EXPECT_TRUE(loginInfoLeft());

    // logind's own Unlock does unlock.
    ASSERT_TRUE(unlockSession());
    EXPECT_TRUE(KestrixTest::eventually([&] { return !stubs_.active(); }, 5s));
    EXPECT_TRUE(waitFor("Found target slot", 2));
}

TEST_F(LockFollower, AClosingSessionStopsTheMonitor)
{
    addMakerLibrary();
    KestrixTest::Program& monitor = startOnDesktop("");
    ASSERT_TRUE(workerPid());
    std::this_thread::sleep_for(500ms);
    const long long asked = monotonicNanoseconds();
    ASSERT_TRUE(setSessionState("closing"));
    EXPECT_EQ(monitor.wait(10s), 0);
    const double delay = static_cast<double>(monotonicNanoseconds() - asked) / 1e6;
    EXPECT_FALSE(fs::exists(pidFile()));
    std::cout << "State closing to the monitor's exit: " << delay << " ms\n";
    RecordProperty("closing_to_exit_ms", std::to_string(delay));
}

TEST_F(LockFollower, LogindGoneMidRunIsNoCrash)
{
    Library& library = watchedToken("");
    const std::optional<pid_t> worker = workerPid();
    ASSERT_TRUE(worker);
    stopLogind();
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(::kill(*worker, 0), 0);
    EXPECT_EQ(workerPid(), worker);
    library.tokens().remove(0);
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(::kill(*worker, 0), 0);
    ::kill(*worker, SIGTERM);
    EXPECT_TRUE(KestrixTest::eventually([&] { return !fs::exists(pidFile()); }, 10s));
}

// Services only the lock-state follower needs, missing at the start: the
// token watch starts all the same, and the follower takes them up once
// they are there.
struct StartCase {
    std::string name;
    bool logind;
    bool sessionBus;
    std::map<std::string, std::string> environment;
    std::string message;
};

void PrintTo(const StartCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class StartWithout : public MonitorSession, public ::testing::WithParamInterface<StartCase> {
protected:
    StartWithout() : MonitorSession(GetParam().logind) {}
};

TEST_P(StartWithout, TheTokenIsWatchedAndAPullLocks)
{
    const StartCase& testCase = GetParam();
    if (testCase.sessionBus) {
        // A session bus on which nobody serves the screen saver.
        ASSERT_TRUE(startScreenSaverService("false"));
        stopScreenSaverService();
    }
    Library& library = addMakerLibrary();
    leaveLoginInfo(DisconnectAction::Lock);
    KestrixTest::Program& monitor = startMonitor(testCase.environment);
    ASSERT_TRUE(waitFor("Found target slot")) << ::testing::PrintToString(messages());
    EXPECT_TRUE(waitFor(testCase.message));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(count(testCase.message), 1u);
    EXPECT_TRUE(monitor.running());
    library.tokens().remove(0);
    if (!testCase.logind) {
        // Asked again until logind is there.
        EXPECT_TRUE(waitFor("Can't lock the session: loginctl ended with status 1"));
        ASSERT_TRUE(startLogind());
    }
    EXPECT_TRUE(waitForLocks(1, 5s));
    EXPECT_EQ(recordsEndingWith("Too many fast fails in row"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, StartWithout,
    ::testing::Values(StartCase{"Logind", false, false, {}, "Can't get DBus logind manager interface"},
                      StartCase{"KdeSessionBus", true, false,
                                {{"XDG_CURRENT_DESKTOP", "KDE"}, {"DBUS_SESSION_BUS_ADDRESS", ""}, {"DISPLAY", ""}},
                                "Can't connect to session DBus"},
                      StartCase{"KdeService", true, true, {{"XDG_CURRENT_DESKTOP", "KDE"}},
                                "Can't get KDE Screensaver DBus interface"}),
    [](const ::testing::TestParamInfo<StartCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace MonitorTest
