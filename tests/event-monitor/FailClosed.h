// The fixture of the roads on which the token leaves an unlocked session:
// each ends in a lock, and soon. The real monitor against the fake logind,
// the test token module and faults of each kind, one road a row; each row
// times the lock from the pull (or from the event that should lock) on the
// monotonic clock.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "MonitorSession.h"
#include "logininfo/LastLoginInfo.h"
#include "pkcs11/Cryptoki.h"

namespace MonitorTest {

// A lock within this of its cause counts as at once.
constexpr double kPromptMs = 1000;

// The watchdog's records of its locks.
constexpr const char* kKeepsFailing = "The worker keeps failing: the session is locked";
constexpr const char* kPulledUnwatched =
    "The logon token was pulled while no worker watched it: the session is locked";

inline double millisecondsBetween(long long from, long long to)
{
    return static_cast<double>(to - from) / 1e6;
}

class FailClosed : public MonitorSession {
public:
    void lockFailingTwiceThenWorking();
    void aLockerThatNeverSetsTheHint();
    void aLogindThatNeverAnswers();
    void theWorkerKilledThreeTimesFast();
    void theSessionIdleAtThePull();
    void theLibraryAnsweringNotInitialized();
    void waitsFailingWithThePullInTheMiddle();
    void aPullDuringTheUnlocksTokenSearch();
    void unreadableLoginInformationAtAnUnlock();
    void unreadableLoginInformationAtTheStart();
    void aStaleLockedHintAfterAnUnlock();
    void aStaleLockedHintAtTheStart();
    void aPullWhileEveryWorkerFailsBeforeItsSearch();
    void aWorkerHangingInTheTokenSearch();
    void theWatchdogsLockRefusedAtFirst();
    void theWatchdogsLockTakenButNeverShown();

protected:
    Library& watchedToken()
    {
        Library& library = addMakerLibrary();
        leaveLoginInfo(DisconnectAction::Lock);
        monitor_ = &startMonitor();
        EXPECT_TRUE(waitFor("Found target slot"));
        return library;
    }

    // Pulls the token and expects logind's Lock within the time; the delay
    // is returned (a large figure when none came).
    double pullAndTimeTheLock(Library& library, std::chrono::milliseconds limit = 3s)
    {
        const std::size_t before = locks().size();
        const long long pulled = monotonicNanoseconds();
        library.tokens().remove(0);
        return lockDelaySince(pulled, before, limit);
    }

    double lockDelaySince(long long cause, std::size_t locksBefore, std::chrono::milliseconds limit = 3s) const
    {
        if (!waitForLocks(locksBefore + 1, limit)) {
            ADD_FAILURE() << "no lock; " << ::testing::PrintToString(messages());
            return 1e9;
        }
        return millisecondsBetween(cause, locks().at(locksBefore));
    }

    // The module changes its slots inside the monitor, which runs as the
    // user.
    void letTheMonitorChangeTheSlots(Library& library) const
    {
        for (const auto& entry : fs::recursive_directory_iterator(library.tokens().root())) {
            ::lchown(entry.path().c_str(), account().uid, account().gid);
        }
        ::chown(library.tokens().root().c_str(), account().uid, account().gid);
    }

    // While no worker gets as far as loading the libraries, the watchdog's
    // watcher is the module's only caller: true once it has made a whole
    // look at the slots from now on. A look lists them in two calls (one
    // when no slot holds a token): the third from now, in a later look than
    // the first, puts the other token into the free slot 1, emptied first.
    bool watcherLooksAgain(Library& library) const
    {
        library.tokens().remove(1);
        const std::string probe = library.tokens().insertDuringCall("C_GetSlotList", 1, "other", 3);
        letTheMonitorChangeTheSlots(library);
        const bool looked = KestrixTest::eventually([&] { return library.tokens().tokenInSlot(1).has_value(); }, 10s);
        library.tokens().removeFault(probe);
        return looked;
    }

    void writeUnreadableLoginInfo() const
    {
        Kestrix::ensureLoginInfoDir(account().uid);
        const fs::path info = Kestrix::loginInfoPath(account().uid);
        std::ofstream(info) << "{\"token_id\": 11}";
        ::chown(info.c_str(), account().uid, account().gid);
    }

    // A pull while the session shows the LockedHint of an earlier lock: the
    // lock is asked for, and asked again until the hint is seen set anew.
    void pullUnderAStaleHint(Library& library)
    {
        const std::size_t before = locks().size();
        EXPECT_LT(pullAndTimeTheLock(library), kPromptMs);
        EXPECT_TRUE(waitForLocks(before + 2, 5s)) << ::testing::PrintToString(messages());
        EXPECT_TRUE(waitFor("The session is not seen locked: asking again"));
        EXPECT_TRUE(waitFor("Can't wait for session lock"));
        // The locker's own hint, cleared and set again, is a lock seen.
        ASSERT_TRUE(setLockedHint(false));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(setLockedHint(true));
        std::this_thread::sleep_for(500ms);
        const std::size_t seen = locks().size();
        // Longer than the pause before the next ask.
        std::this_thread::sleep_for(10s);
        EXPECT_EQ(locks().size(), seen);
    }

    // The PID file of the session holds no number: every worker fails
    // before its token search.
    void failEveryWorkerBeforeItsSearch() const
    {
        fs::create_directories(pidFile().parent_path());
        std::ofstream(pidFile()) << "not a number";
        for (fs::path part = pidFile(); part != runtimeDir(); part = part.parent_path()) {
            ::chown(part.c_str(), account().uid, account().gid);
        }
    }

    KestrixTest::Program* monitor_ = nullptr;
};

struct RoadCase {
    std::string name;
    void (FailClosed::*road)();
};

inline void PrintTo(const RoadCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class Road : public FailClosed, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(Road, EndsInALock)
{
    (this->*GetParam().road)();
}

} // namespace MonitorTest
