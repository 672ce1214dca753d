// The roads of the watchdog and the lock-state follower that end in a
// lock: workers killed, failing before their search or hanging in it, a
// logind or locker that does not answer, a LockedHint left from an earlier
// lock, and the watchdog's own lock refused or not shown.
#include "FailClosed.h"

namespace MonitorTest {

void FailClosed::theWorkerKilledThreeTimesFast()
{
    watchedToken();
    const auto gaveUp = [] { return recordsEndingWith(kKeepsFailing) > 0; };
    // Only a run shorter than the fast limit counts, and the first worker
    // may have taken longer than that to find its token on a loaded
    // machine: the later ones are killed as soon as they are there, until
    // the watchdog gives up (after which it pauses before the next).
    pid_t last = 0;
    std::vector<long long> kills;
    while (!gaveUp() && kills.size() < 6) {
        std::optional<pid_t> worker;
        ASSERT_TRUE(KestrixTest::eventually(
            [&] {
                worker = workerPid(0ms);
                return gaveUp() || (worker && *worker != last && ::kill(*worker, 0) == 0);
            },
            10s))
            << "kill " << kills.size() + 1;
        if (gaveUp()) {
            break;
        }
        last = *worker;
        kills.push_back(monotonicNanoseconds());
        ::kill(last, SIGKILL);
    }
    ASSERT_TRUE(gaveUp()) << ::testing::PrintToString(messages());
    // Its lock is the one of its record's turn: a watcher of the watchdog
    // slow to start on a loaded machine may have locked before it. The kill
    // that brought it is the last one before it.
    const std::vector<std::string> made = watchdogLocks();
    const std::size_t turn = std::find(made.begin(), made.end(), kKeepsFailing) - made.begin();
    ASSERT_GT(locks().size(), turn) << ::testing::PrintToString(made);
    const long long lock = locks().at(turn);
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
    // A loginctl that a loaded machine starts slower than its limit reaches
    // logind at a later ask.
    EXPECT_TRUE(KestrixTest::eventually([&] { return !stalledLocks().empty(); }, 10s));
    EXPECT_TRUE(waitFor("Can't lock the session: loginctl ended with status -1"));
}

void FailClosed::aStaleLockedHintAfterAnUnlock()
{
    withoutLocker();
    Library& library = watchedToken();
    ASSERT_TRUE(setLockedHint(true));
    std::this_thread::sleep_for(1s);
    // logind unlocks; the hint of that lock stays set.
    leaveLoginInfo(DisconnectAction::Lock);
    ASSERT_TRUE(unlockSession());
    ASSERT_TRUE(waitFor("Found target slot", 2)) << ::testing::PrintToString(messages());
    std::this_thread::sleep_for(1s);
    pullUnderAStaleHint(library);
}

void FailClosed::aStaleLockedHintAtTheStart()
{
    withoutLocker();
    ASSERT_TRUE(setLockedHint(true));
    Library& library = watchedToken();
    std::this_thread::sleep_for(3s);
    pullUnderAStaleHint(library);
}

void FailClosed::aPullWhileEveryWorkerFailsBeforeItsSearch()
{
    Library& library = addMakerLibrary();
    leaveLoginInfo(DisconnectAction::Lock);
    failEveryWorkerBeforeItsSearch();
    startMonitor();
    // The third fast failure locks, known by its record: a watcher of the
    // watchdog slow to start on a loaded machine may lock too.
    ASSERT_TRUE(KestrixTest::eventually([] { return recordsEndingWith(kKeepsFailing) > 0; }, 10s))
        << ::testing::PrintToString(messages());
    // The user unlocks in the pause; each pull is acted on all the same, at
    // once when the watcher looks, and logged after its lock.
    for (std::size_t pull = 0; pull < 2; ++pull) {
        ASSERT_TRUE(watcherLooksAgain(library)) << "pull " << pull;
        EXPECT_LT(pullAndTimeTheLock(library), kPromptMs) << "pull " << pull;
        ASSERT_TRUE(KestrixTest::eventually([&] { return recordsEndingWith(kPulledUnwatched) == pull + 1; }, 5s))
            << "pull " << pull << ": " << ::testing::PrintToString(watchdogLocks());
        library.tokens().insert(0, "logon");
    }
    // Once for the run of fast failures, though the worker keeps failing.
    EXPECT_EQ(recordsEndingWith(kKeepsFailing), 1u);
    EXPECT_EQ(count("Found target slot"), 0u);
}

void FailClosed::aWorkerHangingInTheTokenSearch()
{
    Library& library = addMakerLibrary();
    // The search opens its session on the token once it has found it.
    const std::string hang = library.tokens().blockCall("C_OpenSession", 1, 0);
    leaveLoginInfo(DisconnectAction::Lock);
    startMonitor();
    ASSERT_TRUE(KestrixTest::eventually(
        [&] { return recordsEndingWith("The worker shows no sign of life: it is ended") > 0; }, 10s));
    // The hang is no lock, as the watchdog watches the token meanwhile: only
    // a watcher of it too slow to look in time on a loaded machine locks.
    EXPECT_TRUE(KestrixTest::eventually(
        [&] {
            const std::vector<std::string> made = watchdogLocks();
            return locks().size() == made.size() &&
                   std::all_of(made.begin(), made.end(), [](const std::string& why) { return why == kCannotWatch; });
        },
        5s))
        << ::testing::PrintToString(watchdogLocks());
    EXPECT_LT(pullAndTimeTheLock(library), kPromptMs);
    // Once the module answers again, the token logon of the unlock is
    // watched by a worker again.
    library.tokens().removeFault(hang);
    ASSERT_TRUE(waitFor("Not found target slot", 1, 20s)) << ::testing::PrintToString(messages());
    std::this_thread::sleep_for(1s);
    library.tokens().insert(0, "logon");
    leaveLoginInfo(DisconnectAction::Lock);
    ASSERT_TRUE(unlockSession());
    ASSERT_TRUE(waitFor("Found target slot")) << ::testing::PrintToString(messages());
    std::this_thread::sleep_for(1s);
    EXPECT_LT(pullAndTimeTheLock(library), kPromptMs);
}

void FailClosed::theWatchdogsLockRefusedAtFirst()
{
    addMakerLibrary();
    leaveLoginInfo(DisconnectAction::Lock);
    failEveryWorkerBeforeItsSearch();
    failLocks(3);
    startMonitor();
    // Refused three times, asked again after each refusal until it is
    // taken, and seen locked: then asked no more.
    ASSERT_TRUE(KestrixTest::eventually([&] { return refusedLocks().size() == 3 && !locks().empty(); }, 20s))
        << ::testing::PrintToString(messages());
    // Within the longest pause after a refusal, and loginctl's run.
    EXPECT_LT(millisecondsBetween(refusedLocks().back(), locks().front()), 3 * kPromptMs);
    // The failure logged once for the run of them, in the line of the lock
    // (a watcher of the watchdog slow to start on a loaded machine may have
    // made that lock, before the worker's third fast failure).
    const std::string refusedFirst = ": the session is locked (loginctl ended with status 1)";
    EXPECT_TRUE(KestrixTest::eventually([&] { return recordsEndingWith(refusedFirst) >= 1; }, 5s));
    EXPECT_EQ(recordsEndingWith("Can't lock the session: loginctl ended with status 1"), 0u);
    // Longer than the longest pause before the next ask: each lock logged
    // is logind's one Lock, none asked again once seen.
    std::this_thread::sleep_for(12s);
    EXPECT_EQ(locks().size(), watchdogLocks().size() + recordsEndingWith(refusedFirst))
        << ::testing::PrintToString(messages());
}

void FailClosed::theWatchdogsLockTakenButNeverShown()
{
    withoutLocker();
    addMakerLibrary();
    leaveLoginInfo(DisconnectAction::Lock);
    failEveryWorkerBeforeItsSearch();
    startMonitor();
    ASSERT_TRUE(KestrixTest::eventually([] { return recordsEndingWith(kKeepsFailing) > 0; }, 20s))
        << ::testing::PrintToString(messages());
    // Taken, but no locker shows it: asked once more, beyond the locks logged.
    const auto askedAgain = [&] { return locks().size() - watchdogLocks().size(); };
    EXPECT_TRUE(KestrixTest::eventually([&] { return askedAgain() > 0; }, 10s))
        << ::testing::PrintToString(watchdogLocks());
    // And no more, past the longest pauses: a host whose locker sets no hint
    // is not locked again every few seconds after its user unlocked.
    std::this_thread::sleep_for(15s);
    EXPECT_LE(askedAgain(), watchdogLocks().size()) << ::testing::PrintToString(messages());
}

INSTANTIATE_TEST_SUITE_P(
    Roads, Road,
    ::testing::Values(RoadCase{"ALockerThatNeverSetsTheHint", &FailClosed::aLockerThatNeverSetsTheHint},
                      RoadCase{"ALogindThatNeverAnswers", &FailClosed::aLogindThatNeverAnswers},
                      RoadCase{"TheWorkerKilledThreeTimesFast", &FailClosed::theWorkerKilledThreeTimesFast},
                      RoadCase{"AStaleLockedHintAfterAnUnlock", &FailClosed::aStaleLockedHintAfterAnUnlock},
                      RoadCase{"AStaleLockedHintAtTheStart", &FailClosed::aStaleLockedHintAtTheStart},
                      RoadCase{"APullWhileEveryWorkerFailsBeforeItsSearch", &FailClosed::aPullWhileEveryWorkerFailsBeforeItsSearch},
                      RoadCase{"AWorkerHangingInTheTokenSearch", &FailClosed::aWorkerHangingInTheTokenSearch},
                      RoadCase{"TheWatchdogsLockRefusedAtFirst", &FailClosed::theWatchdogsLockRefusedAtFirst},
                      RoadCase{"TheWatchdogsLockTakenButNeverShown", &FailClosed::theWatchdogsLockTakenButNeverShown}),
    [](const ::testing::TestParamInfo<RoadCase>& testCase) { return testCase.param.name; });

} // namespace MonitorTest
