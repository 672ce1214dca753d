// The roads of the removal watch that end in a lock: failing locks, idle
// sessions, failing and finalised libraries, pulls in the middle of a
// search, and login records that cannot be used.
#include "FailClosed.h"

namespace MonitorTest {

void FailClosed::lockFailingTwiceThenWorking()
{
    Library& library = watchedToken();
    failLocks(2);
    const std::size_t before = locks().size();
    const long long pulled = monotonicNanoseconds();
    library.tokens().remove(0);
    ASSERT_TRUE(waitForLocks(before + 1, 5s)) << ::testing::PrintToString(messages());
    const std::vector<long long> refused = refusedLocks();
    ASSERT_EQ(refused.size(), 2u);
    // Each step at once: the pull asks, and each refusal is asked again
    // after its short pause, however slow the machine makes every step.
    EXPECT_LT(millisecondsBetween(pulled, refused[0]), kPromptMs);
    EXPECT_LT(millisecondsBetween(refused[0], refused[1]), kPromptMs);
    EXPECT_LT(millisecondsBetween(refused[1], locks().at(before)), kPromptMs);
    EXPECT_TRUE(waitFor("Can't lock the session: loginctl ended with status 1"));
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
    ASSERT_TRUE(roadLocksAre(1));
    std::this_thread::sleep_for(1s);
    leaveLoginInfo(DisconnectAction::Lock);
    // The token is pulled once the search has found it and opened its session
    // on it, before the new target is set: the watch's event of it comes
    // while there is no target.
    library.tokens().removeAfterCall("C_OpenSession", 0, 1, 500);
    letTheMonitorChangeTheSlots(library);
    const std::size_t before = locks().size();
    const long long unlocked = monotonicNanoseconds();
    ASSERT_TRUE(unlockSession());
    ASSERT_TRUE(waitFor("Found target slot", 2)) << ::testing::PrintToString(messages());
    EXPECT_LT(lockDelaySince(unlocked, before), 500 + kPromptMs) << ::testing::PrintToString(messages());
}

void FailClosed::unreadableLoginInformationAtAnUnlock()
{
    Library& library = watchedToken();
    ASSERT_TRUE(lockSession());
    ASSERT_TRUE(roadLocksAre(1));
    // Seen locked by then: the pull changes nothing, the unlock does.
    std::this_thread::sleep_for(1s);
    library.tokens().remove(0);
    writeUnreadableLoginInfo();
    std::this_thread::sleep_for(500ms);
    const std::size_t before = locks().size();
    const long long unlocked = monotonicNanoseconds();
    ASSERT_TRUE(unlockSession());
    EXPECT_LT(lockDelaySince(unlocked, before), kPromptMs);
    EXPECT_EQ(count("Can't read the new login info, the followed one is kept: Can't parse last login info"), 1u)
        << ::testing::PrintToString(messages());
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
    startMonitor();
    // From the worker's start: a slow start of the program is not the road.
    ASSERT_TRUE(workerPid());
    const long long started = monotonicNanoseconds();
    EXPECT_LT(lockDelaySince(started, 0), 2 * kPromptMs);
    EXPECT_TRUE(waitFor("Not found target slot"));
}

// Every way the login record left for the monitor can be unusable: it says
// that a token logon happened, with a token nobody can name, and stands for
// that token gone.
struct UnusableRecordCase {
    std::string name;
    // The record's text; nothing for a directory at its path.
    std::optional<std::string> text;
    bool cleared;
};

void PrintTo(const UnusableRecordCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class UnusableRecord : public FailClosed, public ::testing::WithParamInterface<UnusableRecordCase> {};

TEST_P(UnusableRecord, LocksAtTheStartAndIsUsedOnce)
{
    const UnusableRecordCase& testCase = GetParam();
    addMakerLibrary();
    Kestrix::ensureLoginInfoDir(account().uid);
    const fs::path info = Kestrix::loginInfoPath(account().uid);
    if (testCase.text) {
        std::ofstream(info) << *testCase.text;
        ::chown(info.c_str(), account().uid, account().gid);
    } else {
        fs::create_directory(info);
    }
    KestrixTest::Program& monitor = startMonitor();
    // At the worker's first search, whatever its start takes.
    ASSERT_TRUE(waitForLocks(1)) << ::testing::PrintToString(messages());
    const std::string logged = "Can't read the new login info, the session is locked: ";
    ASSERT_TRUE(KestrixTest::eventually([&] {
        const std::vector<std::string> all = messages();
        return std::any_of(all.begin(), all.end(), [&](const std::string& line) { return line.rfind(logged, 0) == 0; });
    })) << ::testing::PrintToString(messages());
    EXPECT_EQ(loginInfoLeft(), !testCase.cleared);
    // Seen locked: not asked again, and the worker goes on.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(roadLocksAre(1));
    EXPECT_TRUE(monitor.running());
    EXPECT_EQ(recordsEndingWith("Too many fast fails in row"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Records, UnusableRecord,
    ::testing::Values(UnusableRecordCase{"Garbage", "{not json", true},
                      UnusableRecordCase{"TokenIdOfTheWrongType", "{\"disconnect_action\": \"lock\", \"token_id\": 11}",
                                         true},
                      UnusableRecordCase{"UnknownAction",
                                         "{\"disconnect_action\": \"explode\", \"token_id\": \"0000000011\"}", true},
                      UnusableRecordCase{"NoTokenNamed", "{\"disconnect_action\": \"none\", \"token_id\": \"\"}", true},
                      UnusableRecordCase{"ADirectory", std::nullopt, false}),
    [](const ::testing::TestParamInfo<UnusableRecordCase>& testCase) { return testCase.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Roads, Road,
    ::testing::Values(RoadCase{"LockFailingTwiceThenWorking", &FailClosed::lockFailingTwiceThenWorking},
                      RoadCase{"TheSessionIdleAtThePull", &FailClosed::theSessionIdleAtThePull},
                      RoadCase{"TheLibraryAnsweringNotInitialized", &FailClosed::theLibraryAnsweringNotInitialized},
                      RoadCase{"WaitsFailingWithThePullInTheMiddle", &FailClosed::waitsFailingWithThePullInTheMiddle},
                      RoadCase{"APullDuringTheUnlocksTokenSearch", &FailClosed::aPullDuringTheUnlocksTokenSearch},
                      RoadCase{"UnreadableLoginInformationAtAnUnlock", &FailClosed::unreadableLoginInformationAtAnUnlock},
                      RoadCase{"UnreadableLoginInformationAtTheStart", &FailClosed::unreadableLoginInformationAtTheStart}),
    [](const ::testing::TestParamInfo<RoadCase>& testCase) { return testCase.param.name; });

} // namespace MonitorTest
