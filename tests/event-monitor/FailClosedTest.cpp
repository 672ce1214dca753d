// Every way the token can leave an unlocked session ends in a lock, and
// soon: the real monitor against the fake logind, the test token module and
// faults of each kind, one road a row. Each row times the lock from the
// pull (or from the event that should lock) on the monotonic clock.
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

#include "MonitorSession.h"
#include "logininfo/LastLoginInfo.h"
#include "pkcs11/Cryptoki.h"

namespace MonitorTest {
namespace {

// A lock within this of its cause counts as at once.
constexpr double kPromptMs = 1000;

double millisecondsBetween(long long from, long long to)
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

    void writeUnreadableLoginInfo() const
    {
        Kestrix::ensureLoginInfoDir(account().uid);
        const fs::path info = Kestrix::loginInfoPath(account().uid);
        std::ofstream(info) << "{\"token_id\": 11}";
        ::chown(info.c_str(), account().uid, account().gid);
    }

    KestrixTest::Program* monitor_ = nullptr;
};

void FailClosed::lockFailingTwiceThenWorking()
{
    Library& library = watchedToken();
    failLocks(2);
    EXPECT_LT(pullAndTimeTheLock(library), kPromptMs);
    EXPECT_EQ(refusedLocks().size(), 2u);
    EXPECT_TRUE(waitFor("Can't lock the session: loginctl ended with status 1"));
}

void FailClosed::aLockerThatNeverSetsTheHint()
{
    withoutLocker();
    Library& library = watchedToken();
    EXPECT_LT(pullAndTimeTheLock(library), kPromptMs);
    // Not seen locked: asked again.
    EXPECT_TRUE(waitForLocks(2, 5s));
    EXPECT_TRUE(waitFor("The session is not seen locked: asking again"));
    // The token logon of the unlock is still read, and its token watched.
    library.tokens().insert(0, "logon");
    leaveLoginInfo(DisconnectAction::Lock);
    ASSERT_TRUE(unlockSession());
    ASSERT_TRUE(waitFor("Found target slot", 2)) << ::testing::PrintToString(messages());
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(pullAndTimeTheLock(library), kPromptMs);
}

void FailClosed::aLogindThatNeverAnswers()
{
    Library& library = addMakerLibrary();
    leaveLoginInfo(DisconnectAction::Lock);
    monitor_ = &startMonitor({{"XDG_SESSION_PATH", kDisplayManagerSessionPath}});
    ASSERT_TRUE(waitFor("Found target slot"));
    stallLocks();
    const long long pulled = monotonicNanoseconds();
    library.tokens().remove(0);
    // loginctl is given up after its short limit, and the display manager
    // locks: not only after loginctl's own wait of 25 s.
    ASSERT_TRUE(KestrixTest::eventually([&] { return !displayManagerLocks().empty(); }, 10s))
        << ::testing::PrintToString(messages());
    EXPECT_LT(millisecondsBetween(pulled, displayManagerLocks().front()), 3000 + kPromptMs);
    EXPECT_FALSE(stalledLocks().empty());
    EXPECT_TRUE(waitFor("Can't lock the session: loginctl ended with status -1"));
}

void FailClosed::theWorkerKilledThreeTimesFast()
{
    watchedToken();
    // Only a run shorter than the fast limit counts, and the first worker
    // may have taken longer than that to find its token on a loaded
    // machine: the later ones are killed as soon as they are there, until
    // the watchdog locks.
    pid_t last = 0;
    std::vector<long long> kills;
    for (std::size_t start = 1; start <= 6 && locks().empty(); ++start) {
        std::optional<pid_t> worker;
        ASSERT_TRUE(KestrixTest::eventually(
            [&] {
                worker = workerPid(0ms);
                return worker && *worker != last && ::kill(*worker, 0) == 0;
            },
            10s))
            << "start " << start;
        last = *worker;
        kills.push_back(monotonicNanoseconds());
        ::kill(last, SIGKILL);
        waitForLocks(1, std::chrono::milliseconds(static_cast<int>(kPromptMs)));
    }
    ASSERT_FALSE(locks().empty()) << ::testing::PrintToString(messages());
    // The kill that brought the lock is the last one before it.
    const long long lock = locks().front();
    const auto cause = std::find_if(kills.rbegin(), kills.rend(), [lock](long long kill) { return kill <= lock; });
    ASSERT_NE(cause, kills.rend());
    EXPECT_LT(millisecondsBetween(*cause, lock), kPromptMs);
    // Its log line comes after the lock, and only once.
    const std::string giveUp = "[Uid: '" + std::to_string(account().uid) + "'] Too many fast fails in row";
    KestrixTest::eventually([&] { return recordsEndingWith(giveUp) > 0; }, 5s);
    EXPECT_EQ(recordsEndingWith(giveUp), 1u);
    // The watchdog goes on, more slowly, and the token is watched again.
    EXPECT_TRUE(monitor_->running());
    EXPECT_TRUE(waitFor("Found target slot", count("Found target slot") + 1, 20s));
}

void FailClosed::theSessionIdleAtThePull()
{
    Library& library = watchedToken();
    ASSERT_TRUE(setIdleHint(true));
    // A few polls see the idleness first.
    std::this_thread::sleep_for(1s);
    EXPECT_LT(pullAndTimeTheLock(library), kPromptMs);
}

void FailClosed::theLibraryAnsweringNotInitialized()
{
    Library& library = watchedToken();
    const std::optional<pid_t> first = workerPid();
    ASSERT_TRUE(first);
    const std::string fault = library.tokens().addFault("C_WaitForSlotEvent", CKR_CRYPTOKI_NOT_INITIALIZED, 1, 1);
    // Ends the wait in progress; the next one fails.
    library.tokens().insert(1, "other");
    ASSERT_TRUE(waitFor("Token monitor's library is no longer initialized: the watch restarts"))
        << ::testing::PrintToString(messages());
    library.tokens().removeFault(fault);
    // A new worker watches the same token, from the kept copy.
    ASSERT_TRUE(waitFor("Found target slot", 2, 20s)) << ::testing::PrintToString(messages());
    const std::optional<pid_t> second = workerPid();
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(pullAndTimeTheLock(library), kPromptMs);
}

void FailClosed::waitsFailingWithThePullInTheMiddle()
{
    Library& library = addMakerLibrary();
    library.tokens().addFault("C_WaitForSlotEvent", CKR_DEVICE_ERROR, 1, 0);
    leaveLoginInfo(DisconnectAction::Lock);
    startMonitor();
    ASSERT_TRUE(waitFor("Found target slot"));
    // Long enough for any pause that grows with the failures.
    std::this_thread::sleep_for(20s);
    EXPECT_LT(pullAndTimeTheLock(library), kPromptMs);

    // A pull undone before the next look: the session the monitor holds on
    // the token shows it.
    library.tokens().insert(0, "logon");
    leaveLoginInfo(DisconnectAction::Lock);
    ASSERT_TRUE(unlockSession());
    ASSERT_TRUE(waitFor("Found target slot", 2)) << ::testing::PrintToString(messages());
    std::this_thread::sleep_for(300ms);
    const std::size_t before = locks().size();
    const long long pulled = monotonicNanoseconds();
    library.tokens().remove(0);
    library.tokens().insert(0, "logon");
    EXPECT_LT(lockDelaySince(pulled, before), kPromptMs);
}

void FailClosed::aPullDuringTheUnlocksTokenSearch()
{
    Library& library = watchedToken();
    ASSERT_TRUE(lockSession());
    ASSERT_TRUE(KestrixTest::eventually([&] { return locks().size() == 1; }, 5s));
    std::this_thread::sleep_for(1s);
    leaveLoginInfo(DisconnectAction::Lock);
    // The token is pulled once the search has found it and opened its session
    // on it, before the new target is set: the watch's event of it comes
    // while there is no target.
    library.tokens().removeAfterCall("C_OpenSession", 0, 1, 500);
    // The module pulls it inside the monitor, which runs as the user.
    for (const auto& entry : fs::recursive_directory_iterator(library.tokens().root())) {
        ::lchown(entry.path().c_str(), account().uid, account().gid);
    }
    ::chown(library.tokens().root().c_str(), account().uid, account().gid);
    const long long unlocked = monotonicNanoseconds();
    ASSERT_TRUE(unlockSession());
    ASSERT_TRUE(waitFor("Found target slot", 2)) << ::testing::PrintToString(messages());
    EXPECT_LT(lockDelaySince(unlocked, 1), 500 + kPromptMs);
}

void FailClosed::unreadableLoginInformationAtAnUnlock()
{
    Library& library = watchedToken();
    ASSERT_TRUE(lockSession());
    ASSERT_TRUE(KestrixTest::eventually([&] { return locks().size() == 1; }, 5s));
    // Seen locked by then: the pull changes nothing, the unlock does.
    std::this_thread::sleep_for(1s);
    library.tokens().remove(0);
    writeUnreadableLoginInfo();
    std::this_thread::sleep_for(500ms);
    const long long unlocked = monotonicNanoseconds();
    ASSERT_TRUE(unlockSession());
    EXPECT_LT(lockDelaySince(unlocked, 1), kPromptMs);
    EXPECT_EQ(count("Can't read the new login info, the followed one is kept: Can't parse last login info"), 1u);
}

void FailClosed::unreadableLoginInformationAtTheStart()
{
    Library& library = addMakerLibrary();
    library.tokens().remove(0);
    // The copy an earlier worker of the session kept.
    fs::create_directories(followedCopy().parent_path());
    std::ofstream(followedCopy()) << Kestrix::serializeLoginInfo({kTokenId, DisconnectAction::Lock});
    for (fs::path part = followedCopy(); part != runtimeDir(); part = part.parent_path()) {
        ::chown(part.c_str(), account().uid, account().gid);
    }
    ::chmod(followedCopy().c_str(), 0600);
    writeUnreadableLoginInfo();
    const long long started = monotonicNanoseconds();
    startMonitor();
    EXPECT_LT(lockDelaySince(started, 0), 2 * kPromptMs);
    EXPECT_TRUE(waitFor("Not found target slot"));
}

struct RoadCase {
    std::string name;
    void (FailClosed::*road)();
};

void PrintTo(const RoadCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class Road : public FailClosed, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(Road, EndsInALock)
{
    (this->*GetParam().road)();
}

INSTANTIATE_TEST_SUITE_P(
    Roads, Road,
    ::testing::Values(RoadCase{"LockFailingTwiceThenWorking", &FailClosed::lockFailingTwiceThenWorking},
                      RoadCase{"ALockerThatNeverSetsTheHint", &FailClosed::aLockerThatNeverSetsTheHint},
                      RoadCase{"ALogindThatNeverAnswers", &FailClosed::aLogindThatNeverAnswers},
                      RoadCase{"TheWorkerKilledThreeTimesFast", &FailClosed::theWorkerKilledThreeTimesFast},
                      RoadCase{"TheSessionIdleAtThePull", &FailClosed::theSessionIdleAtThePull},
                      RoadCase{"TheLibraryAnsweringNotInitialized", &FailClosed::theLibraryAnsweringNotInitialized},
                      RoadCase{"WaitsFailingWithThePullInTheMiddle", &FailClosed::waitsFailingWithThePullInTheMiddle},
                      RoadCase{"APullDuringTheUnlocksTokenSearch", &FailClosed::aPullDuringTheUnlocksTokenSearch},
                      RoadCase{"UnreadableLoginInformationAtAnUnlock",
                               &FailClosed::unreadableLoginInformationAtAnUnlock},
                      RoadCase{"UnreadableLoginInformationAtTheStart",
                               &FailClosed::unreadableLoginInformationAtTheStart}),
    [](const ::testing::TestParamInfo<RoadCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace MonitorTest
