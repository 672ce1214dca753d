// The lock-state follower of the real monitor: the road of a lock and its
// unlocks, and logind's signals and hints against the follower's state.
#include "LockFollowerFixture.h"

namespace MonitorTest {
namespace {

TEST_F(LockFollower, TheRoadOfALockAndItsUnlocks)
{
    Library& library = watchedToken("ubuntu:GNOME");
    stubs_.setActsAfter(3);

    library.tokens().remove(0);
    ASSERT_TRUE(waitForLocks(1));
    EXPECT_TRUE(KestrixTest::eventually([&] { return displayManagerLocks().size() == 1; }, 5s));
    EXPECT_TRUE(KestrixTest::eventually([&] { return stubs_.active(); }, 5s));
    std::this_thread::sleep_for(kSettle);
    // Asked until it acts (and once more from the retry when the machine is
    // too slow to show it within the retry's pause).
    EXPECT_GE(stubs_.callsOf(std::string(kGnome) + " --lock"), 3u);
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
    const std::size_t displayManagerLocksBefore = displayManagerLocks().size();
    EXPECT_TRUE(pullLocks(library));
    EXPECT_TRUE(KestrixTest::eventually(
        [&] { return displayManagerLocks().size() > displayManagerLocksBefore; }, 5s));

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
    EXPECT_TRUE(roadLocksAre(1));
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

} // namespace
} // namespace MonitorTest
