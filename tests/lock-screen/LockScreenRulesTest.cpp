// The lock screen's rules that need no X server: the supervisor's restarts
// and their pacing, logind's session path, the "Window=" line, the reserve
// display's answer and its time limit, the one lock per session.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Program.h"
#include "SandboxSystem.h"
#include "TempDir.h"
#include "lock-screen/LockedHint.h"
#include "lock-screen/ReserveDisplay.h"
#include "lock-screen/RunLockScreen.h"
#include "lock-screen/SingleLock.h"
#include "lock-screen/Supervisor.h"
#include "utils/Environment.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The supervisor over scripted runs on a clock of its own: each run takes
// its time, each pause moves the clock on. The trace shows the order of
// starts, reserve questions and stops.
struct ScriptedRuns {
    struct Run {
        int result;
        std::chrono::milliseconds lasted;
    };
    std::vector<Run> runs;
    std::vector<bool> reserveAnswers;
    std::chrono::steady_clock::time_point clock{};
    std::size_t next = 0;
    std::size_t asked = 0;
    std::vector<long> pauses;
    std::vector<std::string> trace;

    int supervise()
    {
        return LockScreen::supervise({
            [this] {
                ++next;
                trace.push_back("start");
            },
            [this] {
                const Run& run = runs.at(next - 1);
                clock += run.lasted;
                return run.result;
            },
            [this] { trace.push_back("stop"); },
            [this] {
                const bool granted = asked < reserveAnswers.size() && reserveAnswers[asked];
                ++asked;
                trace.push_back(granted ? "reserve ok" : "reserve no");
                return granted;
            },
            [this](std::chrono::milliseconds pause) {
                pauses.push_back(static_cast<long>(pause.count()));
                clock += pause;
            },
            [this] { return clock; },
        });
    }
};

TEST(Supervisor, RestartsFailedRunsUntilOneUnlocks)
{
    ScriptedRuns script;
    script.runs = {{1, 5s}, {-1, 3s}, {1, 2s}, {0, 4s}};
    EXPECT_EQ(script.supervise(), 0);
    EXPECT_EQ(script.next, 4u);
    // Every failed run asked for a reserve display; runs of seconds restart at once.
    EXPECT_EQ(script.asked, 3u);
    EXPECT_THAT(script.pauses, ::testing::IsEmpty());
}

// The question comes while the next run covers the screen; a granted
// reserve display stops that run.
TEST(Supervisor, EndsWhenTheReserveDisplayIsGranted)
{
    ScriptedRuns script;
    script.runs = {{1, 5s}, {1, 5s}, {0, 1s}};
    script.reserveAnswers = {false, true};
    EXPECT_EQ(script.supervise(), 0);
    EXPECT_EQ(script.next, 3u);
    EXPECT_THAT(script.trace, ElementsAre("start", "start", "reserve no", "start", "reserve ok", "stop"));
}

TEST(Supervisor, PacesRunsThatFailAtOnceAndNeverGivesUp)
{
    ScriptedRuns script;
    for (int run = 0; run < 40; ++run) {
        script.runs.push_back({1, 10ms});
    }
    script.runs.push_back({0, 10ms});
    EXPECT_EQ(script.supervise(), 0);
    EXPECT_EQ(script.next, 41u);
    // The first restart at once; then growing to a second, and no further.
    ASSERT_EQ(script.pauses.size(), 39u);
    EXPECT_THAT(std::vector<long>(script.pauses.begin(), script.pauses.begin() + 5),
                ElementsAre(125, 250, 500, 1000, 1000));
    EXPECT_EQ(script.pauses.back(), 1000);
}

TEST(Supervisor, ALongRunStartsThePacingAfresh)
{
    LockScreen::RestartPacing pacing;
    const std::vector<std::chrono::milliseconds> runs{10ms, 10ms, 10ms, 10ms, 1500ms, 10ms, 10ms, 999ms};
    std::vector<long> pauses;
    for (const auto run : runs) {
        pauses.push_back(static_cast<long>(pacing.pauseAfter(run).count()));
    }
    EXPECT_THAT(pauses, ElementsAre(0, 125, 250, 500, 0, 0, 125, 250));
}

int childResult(const std::function<int()>& run)
{
    LockScreen::ChildRun child;
    child.start(run);
    return child.wait();
}

TEST(SupervisorChild, TheChildsResultOrMinusOneForASignal)
{
    EXPECT_EQ(childResult([] { return 0; }), 0);
    EXPECT_EQ(childResult([] { return 1; }), 1);
    EXPECT_EQ(childResult([]() -> int { std::abort(); }), -1);
}

// A stopped child that ignores SIGTERM (a run before its event loop) is
// killed after the grace.
TEST(SupervisorChild, AStoppedChildEndsAlsoWhenItIgnoresSigterm)
{
    LockScreen::ChildRun child;
    child.start([] {
        ::signal(SIGTERM, SIG_IGN);
        ::sleep(30);
        return 0;
    });
    ::usleep(100000);
    const auto started = std::chrono::steady_clock::now();
    child.stop();
    EXPECT_EQ(child.wait(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, LockScreen::ChildRun::kStopGrace + 2s);
}

struct PathCase {
    const char* id;
    const char* path;
};

TEST(LockedHint, TheSessionPathIsLogindsEscapedOne)
{
    const PathCase cases[] = {
        {"1", "/org/freedesktop/login1/session/_31"},
        {"42", "/org/freedesktop/login1/session/_342"},
        {"c2", "/org/freedesktop/login1/session/c2"},
        {"", "/org/freedesktop/login1/session/_"},
        {"a-b/c", "/org/freedesktop/login1/session/a_2db_2fc"},
        {"\xd0\x96", "/org/freedesktop/login1/session/_d0_96"},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(LockScreen::sessionObjectPath(c.id), c.path) << c.id;
    }
}

TEST(WindowLine, ZeroPaddedLowerCaseHex)
{
    EXPECT_EQ(LockScreen::windowLine(1), "Window=0x00000001\n");
    EXPECT_EQ(LockScreen::windowLine(0x3ab), "Window=0x000003ab\n");
    EXPECT_EQ(LockScreen::windowLine(0x12345678ab), "Window=0x12345678ab\n");
}

TEST(ReserveDisplay, OnlyExactlyOk)
{
    EXPECT_TRUE(LockScreen::isReserveAnswer("ok"));
    for (const char* other : {"ok\n", "", "OK", " ok", "ok ok", "no"}) {
        EXPECT_FALSE(LockScreen::isReserveAnswer(other)) << other;
    }
}

// A display manager that hangs is cut off at the limit, with what it
// started, and its late "ok" counts for nothing.
TEST(ReserveDisplay, AHangingCommandIsKilledAtTheLimit)
{
    const KestrixTest::TempDir stubs;
    const std::filesystem::path stub = stubs.path() / "fly-dmctl";
    const std::filesystem::path started = stubs.path() / "started";
    KestrixTest::writeText(stub, "#!/bin/sh\nsleep 30 &\necho $! > " + started.string() + "\nwait\nprintf ok\n");
    ::chmod(stub.c_str(), 0755);
    const std::string savedPath = Utils::getEnv("PATH");
    ::setenv("PATH", (stubs.path().string() + ":" + savedPath).c_str(), 1);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(LockScreen::runReserveCommand(500ms), std::nullopt);
    const auto took = std::chrono::steady_clock::now() - before;
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_LT(took, 3s);
    const pid_t sleeper = static_cast<pid_t>(std::stol(KestrixTest::readText(started)));
    EXPECT_TRUE(KestrixTest::eventually([&] { return ::kill(sleeper, 0) != 0; }));
}

TEST(SingleLock, TheDisplayNamesTheFileWithoutItsScreen)
{
    EXPECT_EQ(LockScreen::displayTag(":0"), "%3a0");
    EXPECT_EQ(LockScreen::displayTag(":0.1"), "%3a0");
    EXPECT_EQ(LockScreen::displayTag("localhost:10.0"), "localhost%3a10");
    EXPECT_EQ(LockScreen::displayTag("../x:1"), "..%2fx%3a1");
    EXPECT_EQ(LockScreen::singleLockPath(":7").parent_path(), "/run/user/" + std::to_string(::getuid()));
}

// One holder at a time, and none once it is gone; a place that is not the
// session's own holds nothing.
TEST(SingleLock, OneHolderUntilItGoes)
{
    using State = LockScreen::SingleLock::State;
    const KestrixTest::TempDir directory;
    ::chmod(directory.path().c_str(), 0700);
    const std::filesystem::path path = directory.path() / "lock";
    {
        const LockScreen::SingleLock first = LockScreen::SingleLock::take(path);
        EXPECT_EQ(first.state(), State::Held);
        EXPECT_EQ(LockScreen::SingleLock::take(path).state(), State::HeldElsewhere);
    }
    EXPECT_EQ(LockScreen::SingleLock::take(path).state(), State::Held);

    std::filesystem::remove(path);
    std::filesystem::create_symlink("/dev/null", path);
    EXPECT_EQ(LockScreen::SingleLock::take(path).state(), State::Unavailable);
    std::filesystem::remove(path);
    ::chmod(directory.path().c_str(), 0777);
    EXPECT_EQ(LockScreen::SingleLock::take(path).state(), State::Unavailable);
}

} // namespace
