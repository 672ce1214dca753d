// Whatever happens to a run, the desktop stays covered and gets no key: a
// desktop window mapped before the lock, which takes the focus again and
// again, sees itself never shown again and never gets one of the keys
// typed meanwhile, while runs are killed or their X connections closed,
// once or in a loop; the right password then still unlocks. Also: a second
// lock leaves the first alone, a screen that grows is covered, and the
// keymap holds no grab-breaking key while locked.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <list>
#include <string>

#include <gmock/gmock.h>

#include "LockScreenRig.h"

namespace LockScreenTest {

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Once a run stands on top and has had the time to take the keys over,
// the account's password ends the lock.
void unlockWithPassword(LockScreenRig& rig)
{
    ASSERT_TRUE(KestrixTest::eventually([&] {
        const std::optional<pid_t> child = rig.lockChild();
        return child && topWindowOwner() == *child;
    }, 30s));
    std::this_thread::sleep_for(3s);
    LockScreenRig::retype(kTestPassword);
    EXPECT_EQ(rig.supervisor().wait(30s), 0) << rig.supervisor().errors() << rig.helperErrors();
    EXPECT_EQ(rig.lastHint(), std::string("false ") + kSessionPath);
}

class LockHold;

struct Attack {
    const char* name;
    std::function<void(LockHold&)> run;
};

void PrintTo(const Attack& attack, std::ostream* out)
{
    *out << attack.name;
}

// Busy loops beside the lock, one per core and a half, for the attack's length.
class BusyLoops {
public:
    BusyLoops()
    {
        const long loops = std::max(2L, ::sysconf(_SC_NPROCESSORS_ONLN) * 3 / 2);
        for (long index = 0; index < loops; ++index) {
            loops_.emplace_back(std::vector<std::string>{"sh", "-c", "while :; do :; done"});
        }
    }

private:
    std::list<KestrixTest::Program> loops_;
};

// A desktop window under the lock (see the x-client's "desktop"), until stopped.
class DesktopWindow {
public:
    explicit DesktopWindow(fs::path report, const std::vector<std::string>& size = {}) : report_(std::move(report))
    {
        std::vector<std::string> argv{"sh", "-c", "out=$1; shift; exec \"$0\" desktop 600 \"$@\" > \"$out\"",
                                      KESTRIX_X_CLIENT, report_.string()};
        argv.insert(argv.end(), size.begin(), size.end());
        program_.emplace(argv);
        EXPECT_TRUE(KestrixTest::eventually([&] { return !linesOf(report_).empty(); })) << program_->errors();
    }

    // "keys=N uncovered-ms=T shown=S end=covered|shown".
    std::string stop()
    {
        program_->signal(SIGTERM);
        EXPECT_EQ(program_->wait(10s), 0) << program_->errors();
        const auto lines = linesOf(report_);
        return lines.size() == 2 ? lines.back() : std::string();
    }

private:
    fs::path report_;
    std::optional<KestrixTest::Program> program_;
};

class LockHold : public LockScreenRig, public ::testing::WithParamInterface<Attack> {
public:
    // Keys typed, each alone, until stopped: what a person at the screen types.
    void startTyping()
    {
        typist_.emplace(std::vector<std::string>{"sh", "-c", "while :; do xdotool key a; sleep 0.03; done"});
    }
    void stopTyping() { typist_.reset(); }

    void killRun()
    {
        const std::optional<pid_t> child = lockChild();
        ASSERT_TRUE(child);
        ::kill(*child, SIGKILL);
    }

    std::optional<KestrixTest::Program> typist_;
};

const Attack kAttacks[] = {
    {"RunKilledOnce",
     [](LockHold& rig) {
         rig.killRun();
         EXPECT_TRUE(KestrixTest::eventually([&] { return rig.windowLines() == 2; }, 30s));
     }},
    {"RunKilledInALoop",
     [](LockHold& rig) {
         for (int round = 0; round < 12; ++round) {
             rig.killRun();
             std::this_thread::sleep_for(std::chrono::milliseconds(100 + 60 * round));
         }
     }},
    {"RunsConnectionClosed",
     [](LockHold& rig) {
         EXPECT_EQ(run(KESTRIX_X_CLIENT, {"kill-loop", "1", "0"}), "killed=1\n");
         EXPECT_TRUE(KestrixTest::eventually([&] { return rig.windowLines() == 2; }, 30s));
     }},
    {"RunsConnectionClosedInALoop",
     [](LockHold&) { EXPECT_THAT(run(KESTRIX_X_CLIENT, {"kill-loop", "40", "150"}), HasSubstr("killed=")); }},
    // The supervisor's own cover too, whenever it is on top.
    {"TopmostClientClosedInALoop",
     [](LockHold&) { EXPECT_THAT(run(KESTRIX_X_CLIENT, {"kill-loop", "40", "150", "any"}), HasSubstr("killed=")); }},
};

TEST_P(LockHold, TheDesktopNeverShowsNorGetsAKey)
{
    DesktopWindow desktop(records_.path() / "desktop");
    start();
    ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
    std::this_thread::sleep_for(1s);
    {
        const BusyLoops load;
        startTyping();
        GetParam().run(*this);
        std::this_thread::sleep_for(2s);
        stopTyping();
    }
    LockScreenRig::screenshot(std::string("hold-") + GetParam().name);
    EXPECT_EQ(desktop.stop(), "keys=0 uncovered-ms=0 shown=0 end=covered");
    EXPECT_TRUE(supervisor().running()) << supervisor().errors();
    EXPECT_EQ(lastHint(), std::string("true ") + kSessionPath);
    unlockWithPassword(*this);
}

INSTANTIATE_TEST_SUITE_P(LockScreen, LockHold, ::testing::ValuesIn(kAttacks),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The account's runtime directory at its fixed place, as logind makes it.
class SessionRuntime : public LockScreenRig {
public:
    void SetUp() override
    {
        LockScreenRig::SetUp();
        const KestrixTest::LockUser& user = KestrixTest::lockUser();
        runtime_ = fs::path("/run/user") / std::to_string(user.uid);
        fs::create_directories(runtime_);
        ::chown(runtime_.c_str(), user.uid, user.gid);
        ::chmod(runtime_.c_str(), 0700);
    }
    void TearDown() override
    {
        LockScreenRig::TearDown();
        fs::remove_all(runtime_);
    }

    // The program once more as the account, beside the first; its exit status.
    int secondStart()
    {
        const KestrixTest::LockUser& user = KestrixTest::lockUser();
        KestrixTest::Program second({"setpriv", "--reuid=" + std::to_string(user.uid),
                                     "--regid=" + std::to_string(user.gid), "--init-groups", "--",
                                     Kestrix::kLockScreenPath});
        return second.wait(10s);
    }

    fs::path runtime_;
};

TEST_F(SessionRuntime, ASecondLockEndsAtOnceAndLeavesTheFirstAlone)
{
    start();
    ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
    const std::optional<pid_t> child = lockChild();
    ASSERT_TRUE(child);
    EXPECT_EQ(secondStart(), 0);
    EXPECT_EQ(secondStart(), 0);
    EXPECT_EQ(lockChild(), child);
    EXPECT_EQ(windowLines(), 1u);
    EXPECT_TRUE(KestrixTest::eventually([&] { return topWindowOwner() == *child; }, 20s));
    // A lock killed with SIGKILL leaves nothing that keeps the next one out.
    stop();
    start();
    EXPECT_FALSE(windowLine().empty()) << supervisor().errors();
    unlockWithPassword(*this);
}

// The session's keymap as the server has it, and whether it holds keys that
// break grabs.
std::string xkbOptions()
{
    const std::string query = run("setxkbmap", {"-query"});
    std::smatch options;
    return std::regex_search(query, options, std::regex(R"(options:\s*(\S+))")) ? options[1].str() : std::string();
}
// The server's private actions "Ungrab" and "ClsGrb", as xkbcomp prints them.
bool keymapBreaksGrabs()
{
    const std::string keymap = run("xkbcomp", {"-xkb", Utils::getEnv("DISPLAY"), "-"});
    EXPECT_THAT(keymap, HasSubstr("xkb_compatibility"));
    return keymap.find("Private(type=0x86,data[0]=0x55,data[1]=0x6e,data[2]=0x67,data[3]=0x72,data[4]=0x61") !=
               std::string::npos ||
           keymap.find("Private(type=0x86,data[0]=0x43,data[1]=0x6c,data[2]=0x73,data[3]=0x47,data[4]=0x72") !=
               std::string::npos;
}

TEST_F(SessionRuntime, NoGrabBreakingKeyWhileLockedTheSessionsOptionsAfter)
{
    constexpr const char* kSession = "grp:alt_shift_toggle,grab:break_actions";
    ASSERT_EQ(KestrixTest::shell("setxkbmap -rules evdev -model pc105 -layout us,ru -option '' -option " +
                                 std::string(kSession))
                  .status,
              0);
    ASSERT_TRUE(keymapBreaksGrabs());
    start();
    ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
    EXPECT_TRUE(KestrixTest::eventually([] { return xkbOptions() == "grp:alt_shift_toggle"; }));
    EXPECT_FALSE(keymapBreaksGrabs());
    // A run killed: its successor keeps them out, and the end gives them back.
    const std::optional<pid_t> first = lockChild();
    ASSERT_TRUE(first);
    std::this_thread::sleep_for(2s);
    ::kill(*first, SIGKILL);
    EXPECT_TRUE(KestrixTest::eventually([&] { return windowLines() == 2; }, 30s));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(xkbOptions(), "grp:alt_shift_toggle");
    EXPECT_FALSE(keymapBreaksGrabs());
    unlockWithPassword(*this);
    EXPECT_EQ(xkbOptions(), kSession);
    EXPECT_TRUE(keymapBreaksGrabs());
    EXPECT_THAT(run("setxkbmap", {"-query"}), HasSubstr("us,ru"));
}

// A nested X server whose screen can grow, inside the rig's Xvfb.
class GrowingScreen : public LockScreenRig {
public:
    void SetUp() override
    {
        LockScreenRig::SetUp();
        outerDisplay_ = Utils::getEnv("DISPLAY");
        nested_.emplace(std::vector<std::string>{"Xephyr", kNested, "-screen", "800x600", "-resizeable", "-noreset",
                                                 "-nolisten", "tcp"});
        ::setenv("DISPLAY", kNested, 1);
        ASSERT_TRUE(KestrixTest::eventually([] { return run("xdpyinfo", {}).find("dimensions") != std::string::npos; }))
            << nested_->errors();
    }
    void TearDown() override
    {
        LockScreenRig::TearDown();
        nested_.reset();
        ::setenv("DISPLAY", outerDisplay_.c_str(), 1);
    }

    static constexpr const char* kNested = ":97";
    std::string outerDisplay_;
    std::optional<KestrixTest::Program> nested_;
};

TEST_F(GrowingScreen, TheNewAreaIsCoveredAtOnce)
{
    // Larger than the screen: its part in the new area shows unless covered.
    DesktopWindow desktop(records_.path() / "desktop", {"1600x1200"});
    start();
    ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
    std::this_thread::sleep_for(2s);
    run("xrandr", {"-s", "1600x1200"});
    ASSERT_THAT(run("xwininfo", {"-root"}), HasSubstr("Width: 1600"));
    std::this_thread::sleep_for(2s);
    screenshot("grown");
    const std::string report = desktop.stop();
    std::smatch figures;
    ASSERT_TRUE(std::regex_search(report, figures,
                                  std::regex(R"(keys=0 uncovered-ms=(\d+) shown=(\d+) end=covered)")))
        << report;
    // The hold follows the server's own resize: the new area shows at
    // most once, for the moment it takes to answer.
    EXPECT_LE(std::stoi(figures[2].str()), 1) << report;
    std::cout << "grown area uncovered for " << figures[1].str() << " ms\n";
    EXPECT_TRUE(supervisor().running());
}

} // namespace

} // namespace LockScreenTest
