// The watchdog's restart rule over a scripted worker and a clock of the
// test's: fast runs take at most 2,999,999,999 ns, and a slow one clears
// the count; from the third fast failure in a row on, the session is locked
// and each restart waits a growing pause, but the watchdog never gives up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "OwnWatch.h"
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
    // The pauses before the restarts that followed fast failures, in ms.
    std::vector<long long> pauses;
    // One lock for each run of fast failures.
    std::size_t locks;
};

void PrintTo(const WatchdogCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

constexpr std::int64_t kLimit = 2'999'999'999;

class WatchdogRule : public ::testing::TestWithParam<WatchdogCase> {};

TEST_P(WatchdogRule, RestartsUntilAStopLockingWhenItKeepsFailingFast)
{
    const WatchdogCase& testCase = GetParam();
    std::size_t started = 0;
    std::int64_t now = 1'000'000'000'000;
    std::vector<long long> pauses;
    Kestrix::FastFailureHooks hooks;
    std::size_t locks = 0;
    hooks.lockWatchedSession = [&] { ++locks; };
    hooks.pause = [&](std::chrono::milliseconds pause) {
        pauses.push_back(pause.count());
        now += std::chrono::duration_cast<std::chrono::nanoseconds>(pause).count();
    };
    const int returned = Kestrix::superviseWorker(
        [&] {
            const ScriptedRun& run = testCase.runs.at(started++);
            now += run.nanoseconds;
            return run.result;
        },
        [&] { return now; }, hooks);
    EXPECT_EQ(returned, testCase.returned);
    EXPECT_EQ(started, testCase.started);
    EXPECT_EQ(pauses, testCase.pauses);
    EXPECT_EQ(locks, testCase.locks);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WatchdogRule,
    ::testing::Values(
        WatchdogCase{"StoppedOnRequest", {{10, 0}}, 1, 0, {}, 0},
        WatchdogCase{"FailedForGoodAtOnce", {{10, 2}}, 1, 2, {}, 0},
        WatchdogCase{"ThreeFastFailuresLockAndRestartLater", {{1, 1}, {kLimit, 1}, {5, 1}, {5, 0}}, 4, 0, {5000}, 1},
        WatchdogCase{"FastSignalDeathsBackOff",
                     {{1'000'000'000, -1}, {1'000'000'000, -1}, {1'000'000'000, -1}, {5, -1}, {5, -1}, {5, 2}}, 6, 2,
                     {5000, 10000, 20000}, 1},
        WatchdogCase{"TheBackOffStopsAtAMinute",
                     {{5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 0}}, 9, 0,
                     {5000, 10000, 20000, 40000, 60000, 60000}, 1},
        WatchdogCase{"OneNanosecondOverTheLimitIsSlow",
                     {{kLimit + 1, 1}, {kLimit + 1, 1}, {kLimit + 1, 1}, {kLimit + 1, 1}, {5, 2}}, 5, 2, {}, 0},
        WatchdogCase{"ASlowRunClearsTheCountAndTheBackOff",
                     {{5, 1}, {5, 1}, {5, 1}, {5, 1}, {kLimit + 1, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 0}}, 9, 0,
                     {5000, 10000, 5000}, 2}),
    [](const ::testing::TestParamInfo<WatchdogCase>& testCase) { return testCase.param.name; });

// The own watch of a watchdog whose watcher reports as scripted.
struct OwnWatchRig {
    explicit OwnWatchRig(std::string reports)
        : watch(
              [reports](int descriptor) {
                  for (const char report : reports) {
                      // '.': a turn without a look, as while the libraries load.
                      if (report != '.') {
                          ::send(descriptor, &report, 1, MSG_NOSIGNAL);
                      }
                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                  }
                  // Silent from now on, as a watcher blocked in a module.
                  std::this_thread::sleep_for(std::chrono::seconds(60));
                  return 0;
              },
              [] { return true; }, [this](const std::string& why) { locks.push_back(why); })
    {
    }

    std::vector<std::string> locks;
    Kestrix::OwnWatch watch;
};

TEST(WatchdogChild, GivesTheExitCodeOrMinusOneForASignal)
{
    OwnWatchRig rig("p");
    EXPECT_EQ(Kestrix::runWatchedChild([] { return 7; }, rig.watch), 7);
    EXPECT_EQ(Kestrix::runWatchedChild(
                  [] {
                      ::raise(SIGKILL);
                      return 0;
                  },
                  rig.watch),
              -1);
}

// A worker started while the watcher runs (after a pause) keeps none of the
// watcher's socket, which would keep a watcher whose watchdog died sending
// for ever.
TEST(WatchdogChild, AWorkerKeepsNoneOfTheWatchersSocket)
{
    OwnWatchRig rig("pppppppppp");
    rig.watch.cover();
    rig.watch.serve();
    const int socket = rig.watch.descriptor();
    ASSERT_GE(socket, 0);
    EXPECT_EQ(Kestrix::runWatchedChild([socket] { return ::fcntl(socket, F_GETFD) == -1 && errno == EBADF ? 0 : 1; },
                                       rig.watch),
              0);
}

struct SilentCase {
    std::string name;
    // What the watchdog's watcher reports, one look every 100 ms.
    std::string reports;
    std::vector<std::string> locks;
};

void PrintTo(const SilentCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class SilentWorker : public ::testing::TestWithParam<SilentCase> {};

// A worker that never beats is ended; meanwhile the watchdog's own watch
// acts on a pull, or locks when it cannot look.
TEST_P(SilentWorker, IsEndedWhileTheWatchdogWatches)
{
    const SilentCase& testCase = GetParam();
    OwnWatchRig rig(testCase.reports);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrix::runWatchedChild(
                  [] {
                      ::pause();
                      return 0;
                  },
                  rig.watch),
              -1);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, Kestrix::kHungWorker);
    EXPECT_LT(took, Kestrix::kHungWorker + std::chrono::seconds(2));
    EXPECT_TRUE(rig.watch.covering());
    EXPECT_EQ(rig.locks, testCase.locks);
}

INSTANTIATE_TEST_SUITE_P(
    Watchers, SilentWorker,
    ::testing::Values(
        SilentCase{"TokenStaysIn", "pppppppppppppppppppppppppppppp", {}},
        SilentCase{"TokenPulledOnce",
                   "pppaaaaaaaaaaaaaaaaaaaaaaaaaaa",
                   {"The logon token was pulled while no worker watched it: the session is locked"}},
        SilentCase{"WatcherThatCannotLook",
                   "",
                   {"Can't watch the logon token while no worker does: the session is locked"}},
        SilentCase{"NothingToWatch", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", {}}),
    [](const ::testing::TestParamInfo<SilentCase>& testCase) { return testCase.param.name; });

// A watcher whose libraries load for longer than its first report may take:
// the session is locked for the time it cannot look, and the watcher is kept,
// not ended to load again, so that the absence it then reports locks once
// more (the token may have been pulled meanwhile).
TEST(OwnWatch, AWatcherSlowToLoadLocksAndThenActsOnItsFirstAbsence)
{
    OwnWatchRig rig(std::string(20, '.') + "aaaa");
    rig.watch.cover();
    const auto end = std::chrono::steady_clock::now() + Kestrix::kWatcherStartLimit;
    while (rig.locks.size() < 2 && std::chrono::steady_clock::now() < end) {
        rig.watch.serveFor(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(rig.locks, (std::vector<std::string>{
                             "Can't watch the logon token while no worker does: the session is locked",
                             "The logon token was pulled while no worker watched it: the session is locked"}));
}

} // namespace
