// The real kestrix-lock-screen: its "Window=" line, logind's locked hint on
// the session's escaped path, the refusal under sudo, the unlock by the
// account's password typed through XTEST, and the runs that must leave the
// screen locked.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>

#include <gmock/gmock.h>

#include "LockScreenRig.h"

namespace LockScreenTest {

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kPassword = kTestPassword;

// The root window as xwininfo reports it, in the line's format.
std::string expectedWindowLine()
{
    const std::string report = run("xwininfo", {"-root"});
    std::smatch match;
    if (!std::regex_search(report, match, std::regex("Window id: (0x[0-9a-f]+)"))) {
        return "no root window in: " + report;
    }
    char line[64];
    std::snprintf(line, sizeof line, "Window=%#010lx", std::stoul(match[1].str(), nullptr, 16));
    return line;
}

std::string hintLine(bool locked)
{
    return std::string(locked ? "true " : "false ") + kSessionPath;
}

class LockScreenProgram : public LockScreenRig {};

TEST_F(LockScreenProgram, LocksTellsLogindAndUnlocksWithThePassword)
{
    start();
    ASSERT_EQ(windowLine(), expectedWindowLine()) << supervisor().errors();
    EXPECT_TRUE(KestrixTest::eventually([&] { return !hints().empty(); }));
    EXPECT_THAT(hints(), ElementsAre(hintLine(true)));
    const std::optional<pid_t> child = lockChild();
    ASSERT_TRUE(child);
    EXPECT_TRUE(KestrixTest::eventually([&] { return topWindowOwner() == *child; }));
    std::this_thread::sleep_for(1s);
    screenshot("locked");

    type(kPassword);
    EXPECT_EQ(supervisor().wait(30s), 0) << supervisor().errors();
    EXPECT_THAT(hints(), ElementsAre(hintLine(true), hintLine(false)));
    EXPECT_EQ(helperStarts(), 1u);
    EXPECT_EQ(reserveCalls(), 0u);
}

TEST_F(LockScreenProgram, RefusesToRunUnderSudoEvenWithAnEmptyUser)
{
    start({"SUDO_USER="});
    EXPECT_EQ(supervisor().wait(10s), 1);
    EXPECT_EQ(supervisor().errors(), "You can't run lock screen using sudo\n");
    EXPECT_THAT(linesOf(output()), IsEmpty());
    EXPECT_THAT(hints(), IsEmpty());
}

TEST_F(LockScreenProgram, WithoutASessionIdLocksWithoutTellingLogind)
{
    start({"-u", "XDG_SESSION_ID"});
    ASSERT_EQ(windowLine(), expectedWindowLine()) << supervisor().errors();
    std::this_thread::sleep_for(1s);
    type(kPassword);
    EXPECT_EQ(supervisor().wait(30s), 0) << supervisor().errors();
    EXPECT_THAT(hints(), IsEmpty());
}

TEST_F(LockScreenProgram, SigtermToTheChildLocksAgainUnlessTheDisplayManagerSaysOk)
{
    struct Case {
        Reserve answer;
        bool relocks;
    };
    for (const Case c : {Case{Reserve::Nothing, true}, Case{Reserve::OkAndLineFeed, true}, Case{Reserve::Ok, false}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        setReserveAnswer(c.answer);
        ::unlink(output().c_str());
        start();
        ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
        const std::optional<pid_t> first = lockChild();
        ASSERT_TRUE(first);
        const std::size_t callsBefore = reserveCalls();
        ::kill(*first, SIGTERM);
        if (c.relocks) {
            EXPECT_TRUE(KestrixTest::eventually([&] { return windowLines() == 2; }, 20s));
            const std::optional<pid_t> second = lockChild();
            ASSERT_TRUE(second);
            EXPECT_NE(*second, *first);
            EXPECT_TRUE(supervisor().running());
            EXPECT_EQ(lastHint(), hintLine(true));
            stop();
        } else {
            EXPECT_EQ(supervisor().wait(20s), 0) << supervisor().errors();
            EXPECT_EQ(lastHint(), hintLine(false));
        }
        EXPECT_EQ(reserveCalls(), callsBefore + 1);
    }
}

// The layout in force, from the real tool.
std::string serverLayouts()
{
    const std::string query = run("setxkbmap", {"-query"});
    std::smatch match;
    return std::regex_search(query, match, std::regex(R"(layout:\s*(\S+))")) ? match[1].str() : "";
}

// The host's combination from localectl, and the session's own layout
// toggles (its options, kept in the lock's keymap), pressed as keys.
TEST_F(LockScreenProgram, TheSwitchCombinationSwitchesTheLayout)
{
    struct Case {
        const char* name;
        std::string localeCtl; // empty: it fails
        std::vector<std::string> session;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"AltShiftOfTheHost", "      X11 Layout: ru,us\n     X11 Options: grp:alt_shift_toggle\n", {"-layout", "us"},
         {"key", "alt+shift"}},
        {"LeftAltOfTheSession", "", {"-layout", "ru,us", "-option", "grp:lalt_toggle"}, {"key", "64"}},
        {"RightAltOfTheSession", "", {"-layout", "ru,us", "-option", "grp:toggle"}, {"key", "108"}},
        {"BothShiftsOfTheSession", "", {"-layout", "ru,us", "-option", "grp:shifts_toggle"},
         {"keydown", "62", "key", "50", "keyup", "62"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KestrixTest::ReplacedProgram localeCtl(
            "/usr/bin/localectl", KestrixTest::ReplacedProgram::printing(c.localeCtl, c.localeCtl.empty() ? 1 : 0));
        std::vector<std::string> setting{"-option", ""};
        setting.insert(setting.end(), c.session.begin(), c.session.end());
        run("setxkbmap", setting);
        ::unlink(output().c_str());
        start();
        ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
        EXPECT_TRUE(KestrixTest::eventually([] { return serverLayouts() == "us"; }));
        std::this_thread::sleep_for(1s);
        run("xdotool", c.keys);
        EXPECT_TRUE(KestrixTest::eventually([] { return serverLayouts() == "ru"; })) << serverLayouts();
        EXPECT_TRUE(supervisor().running());
        stop();
    }
    run("setxkbmap", {"-option", "", "-layout", "us"});
}

// A run killed after it set the lock's layout, then the unlock by the next
// run: the session gets its whole setting back, not the lock's layout.
TEST_F(LockScreenProgram, AKilledRunStillGivesTheSessionItsKeyboardBack)
{
    const KestrixTest::LockUser& user = KestrixTest::lockUser();
    const fs::path sessionRuntime = "/run/user/" + std::to_string(user.uid);
    fs::create_directories(sessionRuntime);
    ::chown(sessionRuntime.c_str(), user.uid, user.gid);
    ::chmod(sessionRuntime.c_str(), 0700);
    const KestrixTest::ReplacedProgram localeCtl("/usr/bin/localectl", KestrixTest::ReplacedProgram::printing("", 1));
    run("setxkbmap", {"-rules", "evdev", "-model", "pc105", "-layout", "us,ru", "-variant", ",phonetic", "-option", "",
                      "-option", "grp:alt_shift_toggle,ctrl:nocaps"});
    const std::string before = run("setxkbmap", {"-query"});

    start();
    ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
    ASSERT_TRUE(KestrixTest::eventually([] { return serverLayouts() == "us"; })) << serverLayouts();
    const std::optional<pid_t> first = lockChild();
    ASSERT_TRUE(first);
    ::kill(*first, SIGKILL);
    ASSERT_TRUE(KestrixTest::eventually([&] { return windowLines() == 2; }, 20s)) << supervisor().errors();
    EXPECT_TRUE(KestrixTest::eventually([] { return serverLayouts() == "us"; })) << serverLayouts();
    std::this_thread::sleep_for(1s);

    type(kPassword);
    EXPECT_EQ(supervisor().wait(30s), 0) << supervisor().errors();
    EXPECT_EQ(run("setxkbmap", {"-query"}), before);
    EXPECT_FALSE(fs::exists(sessionRuntime / "kestrix-lock-keyboard"));
    fs::remove_all(sessionRuntime);
}

TEST_F(LockScreenProgram, ADeadDisplayGivesAHandfulOfRunsAndTheSupervisorLives)
{
    start({"DISPLAY=:999"});
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(supervisor().running());
    // Counted once nothing runs any more: each run sets the hint before Qt
    // finds no display, and the supervisor asks for the reserve after it,
    // so only the run cut short by the stop may lack its reserve call.
    stop();
    const std::size_t runs = hints().size();
    EXPECT_GE(runs, 3u);
    EXPECT_LE(runs, 12u);
    const std::size_t calls = reserveCalls();
    EXPECT_TRUE(calls == runs || calls + 1 == runs) << calls << " reserve calls after " << runs << " runs";
}

} // namespace

} // namespace LockScreenTest
