// The lock-state follower of the real monitor: the road of a lock and its
// unlocks, logind's signals and hints against the follower's state, the
// display manager's lock and its fallback, the screen savers, forged
// signals, and logind closing, absent or gone.
#include <functional>
#include <iostream>

#include "DesktopStubs.h"
#include "MonitorSession.h"
#include "core/GlobalConfig.h"
#include "pkcs11/Cryptoki.h"

namespace MonitorTest {
namespace {

// Long enough for a few polls and for the waits of a sequence to end.
constexpr auto kSettle = 2500ms;
constexpr const char* kGnome = "gnome-screensaver-command";

class LockFollower : public MonitorSession {
protected:
    void SetUp() override
    {
        MonitorSession::SetUp();
        stubs_.addDmTool();
        stubs_.addScreenSaverCommand(kGnome);
    }

    // The host's "system_gui": true means no display-manager lock.
    static void setSystemGui(bool systemGui)
    {
        Kestrix::GlobalConfig config;
        config.systemGui = systemGui;
        config.save();
    }

    KestrixTest::Program& startOnDesktop(const std::string& desktop, std::map<std::string, std::string> changes = {})
    {
        changes.emplace("PATH", stubs_.path());
        changes.emplace("XDG_CURRENT_DESKTOP", desktop);
        changes.emplace("XDG_SESSION_PATH", kDisplayManagerSessionPath);
        return startMonitor(changes);
    }

    // The token of the logon is watched by a running monitor.
    Library& watchedToken(const std::string& desktop, std::map<std::string, std::string> changes = {})
    {
        Library& library = addMakerLibrary();
        leaveLoginInfo(DisconnectAction::Lock);
        startOnDesktop(desktop, std::move(changes));
        EXPECT_TRUE(waitFor("Found target slot"));
        return library;
    }

    // Whether pulling the token now locks the session; the token is put
    // back afterwards.
    bool pullLocks(Library& library)
    {
        const std::size_t before = locks().size();
        library.tokens().remove(0);
        const bool locked = waitForLocks(before + 1, 3s);
        library.tokens().insert(0, "logon");
        std::this_thread::sleep_for(500ms);
        return locked;
    }

    DesktopStubs stubs_;
};

TEST_F(LockFollower, TheRoadOfALockAndItsUnlocks)
{
    Library& library = watchedToken("ubuntu:GNOME");
    stubs_.setActsAfter(3);

    library.tokens().remove(0);
    ASSERT_TRUE(waitForLocks(1));
    EXPECT_TRUE(KestrixTest::eventually([&] { return displayManagerLocks().size() == 1; }, 5s));
    EXPECT_TRUE(KestrixTest::eventually([&] { return stubs_.active(); }, 5s));
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(stubs_.callsOf(std::string(kGnome) + " --lock"), 3u);
    EXPECT_EQ(count("Can't wait for session lock"), 0u);
    EXPECT_EQ(stubs_.callsOf(std::string(kGnome) + " --unlock"), 0u);
    EXPECT_EQ(stubs_.callsOf("dm-tool lock"), 0u);

    // A token logon unlocks: its token is watched, and a pull locks again.
    library.tokens().insert(0, "logon");
    leaveLoginInfo(DisconnectAction::Lock);
    ASSERT_TRUE(unlockSession());
    ASSERT_TRUE(waitFor("Found target slot", 2)) << ::testing::PrintToString(messages());
    EXPECT_TRUE(KestrixTest::eventually([&] { return !stubs_.active(); }, 5s));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(pullLocks(library));
    EXPECT_TRUE(KestrixTest::eventually([&] { return displayManagerLocks().size() == 2; }, 5s));

    // A password unlocks: no token is watched, a pull does nothing.
    std::this_thread::sleep_for(kSettle);
    ASSERT_TRUE(unlockSession());
    EXPECT_TRUE(KestrixTest::eventually([&] { return !stubs_.active(); }, 5s));
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(pullLocks(library));
    EXPECT_EQ(count("Found target slot"), 2u);
    EXPECT_EQ(count("Not found target slot"), 0u);
    EXPECT_EQ(count("Can't wait for session unlock"), 0u);
}

// The unlock looks at the slots themselves, not at what the removal watch
// has taken of their events: here the watch took the insertion's event but
// could not read the slot, so its view stays empty (a busy machine leaves it
// so for a moment only).
TEST_F(LockFollower, AnUnlockFindsATokenWhoseArrivalTheWatchMissed)
{
    Library& library = watchedToken("ubuntu:GNOME");
    library.tokens().remove(0);
    ASSERT_TRUE(waitForLocks(1));
    ASSERT_TRUE(KestrixTest::eventually([&] { return stubs_.active(); }, 5s));
    library.tokens().addFault("C_GetSlotInfo", CKR_DEVICE_ERROR);
    library.tokens().insert(0, "logon");
    ASSERT_TRUE(waitFor("Error happened in token monitor: PKCS11: CKR_DEVICE_ERROR"));
    leaveLoginInfo(DisconnectAction::Lock);
    ASSERT_TRUE(unlockSession());
    ASSERT_TRUE(waitFor("Found target slot", 2)) << ::testing::PrintToString(messages());
    EXPECT_TRUE(KestrixTest::eventually([&] { return !stubs_.active(); }, 5s));
    EXPECT_EQ(count("Not found target slot"), 0u);
    EXPECT_EQ(locks().size(), 1u);
    EXPECT_TRUE(pullLocks(library));
}

// Which events unlock: the new login information left before the event is
// only taken by an unlock sequence.
struct EventCase {
    std::string name;
    bool displayManagerLock;
    std::function<void(const MonitorRig&)> lock;
    std::function<void(const MonitorRig&)> unlockAttempt;
    bool unlocked;
};

void PrintTo(const EventCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class LockEvents : public LockFollower, public ::testing::WithParamInterface<EventCase> {};

TEST_P(LockEvents, OnlyTheRightEventUnlocks)
{
    const EventCase& testCase = GetParam();
    setSystemGui(!testCase.displayManagerLock);
    watchedToken("");
    testCase.lock(*this);
    std::this_thread::sleep_for(kSettle);
    leaveLoginInfo(DisconnectAction::Lock);
    testCase.unlockAttempt(*this);
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(count("Found target slot"), testCase.unlocked ? 2u : 1u);
    EXPECT_EQ(loginInfoLeft(), !testCase.unlocked);
    EXPECT_EQ(displayManagerLocks().size(), testCase.displayManagerLock ? 1u : 0u);
}

const auto kLockedHint = [](const MonitorRig& rig) { ASSERT_TRUE(rig.setLockedHint(true)); };
const auto kIdleHint = [](const MonitorRig& rig) { ASSERT_TRUE(rig.setIdleHint(true)); };
const auto kUnlockSignal = [](const MonitorRig& rig) { ASSERT_TRUE(rig.unlockSession()); };
const auto kHintsCleared = [](const MonitorRig& rig) {
    ASSERT_TRUE(rig.setLockedHint(false));
    ASSERT_TRUE(rig.setIdleHint(false));
};
const auto kNothing = [](const MonitorRig&) {};

INSTANTIATE_TEST_SUITE_P(
    Events, LockEvents,
    ::testing::Values(
        EventCase{"UnlockWhileUnlocked", false, kNothing, kUnlockSignal, false},
        EventCase{"UnlockSignalAfterLockSignal", false,
                  [](const MonitorRig& rig) {
                      ASSERT_TRUE(rig.lockSession());
                      ASSERT_TRUE(rig.setLockedHint(true));
                  },
                  kUnlockSignal, true},
        EventCase{"LockedHintClearedAfterLockedHint", false, kLockedHint, kHintsCleared, true},
        EventCase{"IdleEnded", false, kIdleHint, kHintsCleared, true},
        EventCase{"IdleHintKeepsTheLock", false, kIdleHint, kNothing, false},
        EventCase{"DisplayManagerHintsClearedUnlockNothing", true,
                  [](const MonitorRig& rig) {
                      ASSERT_TRUE(rig.lockSession());
                      ASSERT_TRUE(rig.setLockedHint(true));
                  },
                  kHintsCleared, false},
        EventCase{"DisplayManagerUnlockSignal", true,
                  [](const MonitorRig& rig) {
                      ASSERT_TRUE(rig.lockSession());
                      ASSERT_TRUE(rig.setLockedHint(true));
                  },
                  [](const MonitorRig& rig) {
                      ASSERT_TRUE(rig.setLockedHint(false));
                      ASSERT_TRUE(rig.unlockSession());
                  },
                  true}),
    [](const ::testing::TestParamInfo<EventCase>& testCase) { return testCase.param.name; });

TEST_F(LockFollower, ASecondLockWhileLockedDoesNothing)
{
    setSystemGui(false);
    watchedToken("");
    ASSERT_TRUE(lockSession());
    ASSERT_TRUE(KestrixTest::eventually([&] { return displayManagerLocks().size() == 1; }, 5s));
    ASSERT_TRUE(setLockedHint(true));
    std::this_thread::sleep_for(kSettle);
    ASSERT_TRUE(lockSession());
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(displayManagerLocks().size(), 1u);
}

// Idleness is no lock: the token stays watched all the while, a pull locks
// at once, and when the idleness ends the token of before is looked up
// again. Only a lock that was seen (the LockedHint) forgets it; a Lock
// signal that no locker followed does not.
struct IdleCase {
    std::string name;
    bool lockSignalWhileIdle;
    bool lockedHintWhileIdle;
    bool pullWhileIdle;
    bool pullLocksAfterwards;
};

void PrintTo(const IdleCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class IdleSession : public LockFollower, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleSession, TheTokenStaysWatchedUntilALockIsSeen)
{
    const IdleCase& testCase = GetParam();
    setSystemGui(true);
    if (testCase.lockSignalWhileIdle) {
        withoutLocker();
    }
    Library& library = watchedToken("");
    ASSERT_TRUE(setIdleHint(true));
    std::this_thread::sleep_for(kSettle);
    if (testCase.pullWhileIdle) {
        const std::size_t before = locks().size();
        library.tokens().remove(0);
        EXPECT_TRUE(waitForLocks(before + 1, 1s));
        return;
    }
    if (testCase.lockSignalWhileIdle) {
        ASSERT_TRUE(lockSession());
    }
    if (testCase.lockedHintWhileIdle) {
        ASSERT_TRUE(setLockedHint(true));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(setLockedHint(false));
    }
    std::this_thread::sleep_for(kSettle);
    ASSERT_TRUE(setIdleHint(false));
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(count("Found target slot"), testCase.pullLocksAfterwards ? 2u : 1u);
    EXPECT_EQ(pullLocks(library), testCase.pullLocksAfterwards);
}

INSTANTIATE_TEST_SUITE_P(
    Idleness, IdleSession,
    ::testing::Values(IdleCase{"IdleAlone", false, false, false, true},
                      IdleCase{"PullWhileIdle", false, false, true, false},
                      IdleCase{"UnseenLockSignalWhileIdle", true, false, false, true},
                      IdleCase{"LockedHintWhileIdle", false, true, false, false}),
    [](const ::testing::TestParamInfo<IdleCase>& testCase) { return testCase.param.name; });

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
}

INSTANTIATE_TEST_SUITE_P(
    Failures, DisplayManagerFallback,
    ::testing::Values(FallbackCase{"NoSessionPath", false, false,
                                   "Can't run lightdm lock using DBus: Can't get sessionPath"},
                      FallbackCase{"Refused", true, true,
                                   "Can't run lightdm lock using DBus: org.freedesktop.DBus.Error.AccessDenied: Lock "
                                   "refused"}),
    [](const ::testing::TestParamInfo<FallbackCase>& testCase) { return testCase.param.name; });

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
