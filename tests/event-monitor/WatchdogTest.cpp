// The watchdog's restart rule over a scripted worker and a clock of the
// test's: fast runs take at most 2,999,999,999 ns, and a slow one clears
// the count.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "Watchdog.h"

namespace {

struct ScriptedRun {
    std::int64_t nanoseconds;
    int result;
};

struct WatchdogCase {
    std::string name;
    std::vector<ScriptedRun> runs;
    // How many of the runs the watchdog starts, and what it returns then.
    std::size_t started;
    int returned;
};

void PrintTo(const WatchdogCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

constexpr std::int64_t kLimit = 2'999'999'999;

class WatchdogRule : public ::testing::TestWithParam<WatchdogCase> {};

TEST_P(WatchdogRule, RestartsUntilAStopOrThreeFastFailures)
{
    const WatchdogCase& testCase = GetParam();
    std::size_t started = 0;
    std::int64_t now = 1'000'000'000'000;
    const int returned = Kestrix::superviseWorker(
        [&] {
            const ScriptedRun& run = testCase.runs.at(started++);
            now += run.nanoseconds;
            return run.result;
        },
        [&] { return now; });
    EXPECT_EQ(returned, testCase.returned);
    EXPECT_EQ(started, testCase.started);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WatchdogRule,
    ::testing::Values(
        WatchdogCase{"StoppedOnRequest", {{10, 0}}, 1, 0},
        WatchdogCase{"FailedForGoodAtOnce", {{10, 2}}, 1, 2},
        WatchdogCase{"ThreeFastFailures", {{1, 1}, {kLimit, 1}, {5, 1}, {5, 0}}, 3, 1},
        WatchdogCase{"ThreeFastSignalDeaths", {{1'000'000'000, -1}, {1'000'000'000, -1}, {1'000'000'000, -1}}, 3, -1},
        WatchdogCase{"OneNanosecondOverTheLimitIsSlow",
                     {{kLimit + 1, 1}, {kLimit + 1, 1}, {kLimit + 1, 1}, {kLimit + 1, 1}, {5, 2}}, 5, 2},
        WatchdogCase{"ASlowRunClearsTheCount",
                     {{5, 1}, {5, 1}, {kLimit + 1, 1}, {5, 1}, {5, 1}, {5, 0}}, 6, 0},
        WatchdogCase{"TheLastFailedResultIsReturned", {{5, 1}, {5, -1}, {5, 3}}, 3, 3}),
    [](const ::testing::TestParamInfo<WatchdogCase>& testCase) { return testCase.param.name; });

TEST(WatchdogChild, GivesTheExitCodeOrMinusOneForASignal)
{
    EXPECT_EQ(Kestrix::runInChildProcess([] { return 7; }), 7);
    EXPECT_EQ(Kestrix::runInChildProcess([] {
                  ::raise(SIGKILL);
                  return 0;
              }),
              -1);
}

} // namespace
