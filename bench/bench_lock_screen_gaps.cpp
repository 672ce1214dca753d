// How long the desktop shows and how many typed keys reach it while the
// lock screen's runs die: the UI child killed with SIGKILL once and in a
// loop, its X connection closed (XKillClient) once and in a loop, and any
// topmost client's connection closed in a loop. A desktop window mapped
// before the lock takes the focus every 10 ms and reports what it got (the
// x-client's "desktop"); keys are typed one at a time, 30 ms apart, with
// busy loops of one core and a half running beside. With
// BENCH_BASELINE_LOCK_SCREEN naming another build of the program, each
// scenario runs with that one too, in turn, for the figures side by side.
// Runs in the test sandbox:
//   tests/sandbox/kestrix-sandbox build/default/bench/bench_lock_screen_gaps
// Prints the figures, judges nothing.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <list>
#include <regex>

#include "../tests/lock-screen/LockScreenRig.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using LockScreenTest::linesOf;
using LockScreenTest::run;

struct Scenario {
    const char* name;
    std::function<void(LockScreenTest::LockScreenRig&)> attack;
};

void killChild(LockScreenTest::LockScreenRig& rig)
{
    if (const std::optional<pid_t> child = rig.lockChild()) {
        ::kill(*child, SIGKILL);
    }
}

const Scenario kScenarios[] = {
    {"UI child SIGKILL once", [](LockScreenTest::LockScreenRig& rig) { killChild(rig); }},
    {"UI child SIGKILL, 15 in a loop",
     [](LockScreenTest::LockScreenRig& rig) {
         for (int round = 0; round < 15; ++round) {
             killChild(rig);
             std::this_thread::sleep_for(std::chrono::milliseconds(100 + 60 * round));
         }
     }},
    {"XKillClient of the run once", [](LockScreenTest::LockScreenRig&) { run(KESTRIX_X_CLIENT, {"kill-loop", "1", "0"}); }},
    {"XKillClient of the run, loop 9 s",
     [](LockScreenTest::LockScreenRig&) { run(KESTRIX_X_CLIENT, {"kill-loop", "60", "150"}); }},
    {"XKillClient of the topmost, loop 9 s",
     [](LockScreenTest::LockScreenRig&) { run(KESTRIX_X_CLIENT, {"kill-loop", "60", "150", "any"}); }},
};

class LockScreenGaps : public LockScreenTest::LockScreenRig {
public:
    struct Figures {
        long uncoveredMs = -1;
        long shown = -1;
        long keysReached = -1;
        long keysTyped = 0;
    };

    Figures measure(const Scenario& scenario, const std::string& program)
    {
        // A new file, not the old one rewritten: a run of it may still be going.
        fs::remove(Kestrix::kLockScreenPath);
        KestrixTest::installFile(program, Kestrix::kLockScreenPath, 0755);
        const fs::path report = records_.path() / "desktop";
        const fs::path typed = records_.path() / "typed";
        fs::remove(report);
        fs::remove(typed);
        ::unlink(output().c_str());
        Figures figures;
        {
            KestrixTest::Program desktop({"sh", "-c", "exec \"$0\" desktop 600 > \"$1\"", KESTRIX_X_CLIENT,
                                          report.string()});
            KestrixTest::eventually([&] { return !linesOf(report).empty(); });
            start();
            windowLine();
            std::this_thread::sleep_for(2s);
            {
                std::list<KestrixTest::Program> load;
                for (long index = 0; index < std::max(2L, ::sysconf(_SC_NPROCESSORS_ONLN) * 3 / 2); ++index) {
                    load.emplace_back(std::vector<std::string>{"sh", "-c", "while :; do :; done"});
                }
                KestrixTest::Program typist({"sh", "-c",
                                             "while :; do xdotool key a; echo a >> \"$0\"; sleep 0.03; done",
                                             typed.string()});
                scenario.attack(*this);
                std::this_thread::sleep_for(4s);
            }
            figures.keysTyped = static_cast<long>(linesOf(typed).size());
            desktop.signal(SIGTERM);
            desktop.wait(10s);
            stop();
        }
        const auto lines = linesOf(report);
        std::smatch found;
        if (lines.size() == 2 &&
            std::regex_search(lines.back(), found, std::regex(R"(keys=(\d+) uncovered-ms=(\d+) shown=(\d+))"))) {
            figures.keysReached = std::stol(found[1].str());
            figures.uncoveredMs = std::stol(found[2].str());
            figures.shown = std::stol(found[3].str());
        }
        return figures;
    }
};

void print(const char* build, const char* scenario, const LockScreenGaps::Figures& figures)
{
    // A desktop client killed by the attack itself reports nothing: "-".
    if (figures.keysReached < 0) {
        std::printf("%-9s %-38s desktop killed (it was the topmost window)   typed %3ld\n", build, scenario,
                    figures.keysTyped);
        return;
    }
    std::printf("%-9s %-38s uncovered %5ld ms in %3ld times  keys reaching the desktop %3ld of %3ld\n", build,
                scenario, figures.uncoveredMs, figures.shown, figures.keysReached, figures.keysTyped);
}

TEST_F(LockScreenGaps, UncoveredTimeAndKeysWhenRunsDie)
{
    const std::string baseline = Utils::getEnv("BENCH_BASELINE_LOCK_SCREEN");
    std::printf("On a private Xvfb, with busy loops beside:\n");
    for (const Scenario& scenario : kScenarios) {
        print("this", scenario.name, measure(scenario, KESTRIX_LOCK_SCREEN));
        if (!baseline.empty()) {
            print("baseline", scenario.name, measure(scenario, baseline));
        }
        std::fflush(stdout);
    }
}

} // namespace
