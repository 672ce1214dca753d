// The lock-state follower of the real monitor with an idle session: the
// token stays watched until a lock is seen.
#include "LockFollowerFixture.h"

namespace MonitorTest {
namespace {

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

} // namespace
} // namespace MonitorTest
