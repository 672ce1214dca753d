// The lock screen's rules that need no X server: the supervisor's restarts
// and their pacing, logind's session path, the "Window=" line, the reserve
// display's answer and the grab attempts.
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lock-screen/InputGrab.h"
#include "lock-screen/LockedHint.h"
#include "lock-screen/ReserveDisplay.h"
#include "lock-screen/RunLockScreen.h"
#include "lock-screen/Supervisor.h"

// Last: its macros would clash with the test framework's names.
#include <X11/X.h>

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The supervisor over scripted runs on a clock of its own: each run takes
// its time, each pause moves the clock on.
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

    int supervise()
    {
        return LockScreen::supervise({
            [this] {
                const Run& run = runs.at(next++);
                clock += run.lasted;
                return run.result;
            },
            [this] {
                const bool granted = asked < reserveAnswers.size() && reserveAnswers[asked];
                ++asked;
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

TEST(Supervisor, EndsWhenTheReserveDisplayIsGranted)
{
    ScriptedRuns script;
    script.runs = {{1, 5s}, {1, 5s}, {0, 1s}};
    script.reserveAnswers = {false, true};
    EXPECT_EQ(script.supervise(), 0);
    EXPECT_EQ(script.next, 2u);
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

TEST(SupervisorChild, TheChildsResultOrMinusOneForASignal)
{
    EXPECT_EQ(LockScreen::runInChild([] { return 0; }), 0);
    EXPECT_EQ(LockScreen::runInChild([] { return 1; }), 1);
    EXPECT_EQ(LockScreen::runInChild([]() -> int { std::abort(); }), -1);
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

struct GrabCase {
    const char* name;
    std::vector<int> answers;
    bool grabbed;
    std::size_t attempts;
    int pauses;
};

TEST(InputGrab, AlreadyGrabbedIsTriedSixTimesOtherFailuresOnce)
{
    const GrabCase cases[] = {
        {"AtOnce", {GrabSuccess}, true, 1, 0},
        {"AfterTwoBusy", {AlreadyGrabbed, AlreadyGrabbed, GrabSuccess}, true, 3, 2},
        {"SixthAttempt", {AlreadyGrabbed, AlreadyGrabbed, AlreadyGrabbed, AlreadyGrabbed, AlreadyGrabbed, GrabSuccess},
         true, 6, 5},
        {"BusyThroughout", std::vector<int>(10, AlreadyGrabbed), false, 6, 6},
        {"NotViewable", {GrabNotViewable, GrabSuccess}, false, 1, 0},
        {"Frozen", {AlreadyGrabbed, GrabFrozen, GrabSuccess}, false, 2, 1},
    };
    for (const GrabCase& c : cases) {
        std::size_t attempts = 0;
        int pauses = 0;
        const bool grabbed = LockScreen::grabWithRetries([&] { return c.answers.at(attempts++); }, [&] { ++pauses; });
        EXPECT_EQ(grabbed, c.grabbed) << c.name;
        EXPECT_EQ(attempts, c.attempts) << c.name;
        EXPECT_EQ(pauses, c.pauses) << c.name;
    }
}

} // namespace
