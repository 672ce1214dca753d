// The real kestrix-lock-screen: its "Window=" line, logind's locked hint on
// the session's escaped path, the refusal under sudo, the unlock by the
// account's password typed through XTEST, and the runs that must leave the
// screen locked.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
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
    EXPECT_TRUE(KestrixTest::eventually([&] { return topWindowOwner() == *child; }, 20s));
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

// The display manager is asked while the next run covers the screen, so a
// question that hangs leaves the screen locked, and is cut off.
TEST_F(LockScreenProgram, SigtermToTheChildLocksAgainUnlessTheDisplayManagerSaysOk)
{
    struct Case {
        Reserve answer;
        bool relocks;
    };
    for (const Case c : {Case{Reserve::Nothing, true}, Case{Reserve::OkAndLineFeed, true}, Case{Reserve::Hangs, true},
                         Case{Reserve::Ok, false}}) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        setReserveAnswer(c.answer);
        ::unlink(output().c_str());
        const std::size_t hintsBefore = hints().size();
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
            EXPECT_TRUE(KestrixTest::eventually([&] { return topWindowOwner() == *second; }, 20s));
            // Past the reserve command's time limit, which ends the hanging one.
            std::this_thread::sleep_for(6s);
            EXPECT_EQ(lockChild(), second);
            EXPECT_EQ(topWindowOwner(), *second);
            EXPECT_TRUE(supervisor().running());
            EXPECT_EQ(lastHint(), hintLine(true));
            stop();
        } else {
            EXPECT_EQ(supervisor().wait(20s), 0) << supervisor().errors();
            // The supervisor's own hints, once each: no run's, however it ended.
            const std::vector<std::string> all = hints();
            EXPECT_THAT(std::vector<std::string>(all.begin() + static_cast<long>(std::min(hintsBefore, all.size())),
                                                 all.end()),
                        ElementsAre(hintLine(true), hintLine(false)));
        }
        EXPECT_EQ(reserveCalls(), callsBefore + 1);
    }
}

// Where the process's writable memory holds a copy of the text, as UTF-8
// or as UTF-16 (Qt's strings): one entry each, its form and its mapping.
std::vector<std::string> copiesInMemory(pid_t pid, const std::string& text)
{
    std::string wide;
    for (const char byte : text) {
        wide += byte;
        wide += '\0';
    }
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    std::vector<std::string> copies;
    for (std::string line; std::getline(maps, line);) {
        unsigned long from = 0;
        unsigned long to = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, permissions) != 3 || permissions[0] != 'r' ||
            permissions[1] != 'w') {
            continue;
        }
        // The sanitizers' shadow memory is terabytes of mostly nothing.
        if (to - from > (1UL << 30)) {
            continue;
        }
        // In windows that overlap by a copy's length, so none is cut.
        constexpr unsigned long kWindow = 16UL << 20;
        const unsigned long overlap = wide.size();
        for (unsigned long start = from; start < to; start += kWindow) {
            const unsigned long end = std::min(to, start + kWindow + overlap);
            std::string region(end - start, '\0');
            memory.clear();
            memory.seekg(static_cast<std::streamoff>(start));
            if (!memory.read(region.data(), static_cast<std::streamsize>(region.size()))) {
                continue;
            }
            for (const std::string* form : {&text, static_cast<const std::string*>(&wide)}) {
                for (std::size_t at = region.find(*form); at != std::string::npos; at = region.find(*form, at + 1)) {
                    if (at >= kWindow) {
                        // The next window finds it.
                        break;
                    }
                    std::string around = region.substr(at >= 48 ? at - 48 : 0, 128);
                    for (char& byte : around) {
                        byte = byte >= 0x20 && byte < 0x7f ? byte : '.';
                    }
                    copies.push_back((form == &text ? "UTF-8 in " : "UTF-16 in ") + line + " amid " + around);
                }
            }
        }
    }
    return copies;
}

// A refused secret leaves no copy in the lock screen once it is refused.
TEST_F(LockScreenProgram, ARefusedPasswordLeavesNoCopyInMemory)
{
    const std::string wrong = "Wrong-Qx7-Secret";
    start();
    ASSERT_FALSE(windowLine().empty()) << supervisor().errors();
    const std::optional<pid_t> child = lockChild();
    ASSERT_TRUE(child);
    std::this_thread::sleep_for(1500ms);
    type(wrong);
    ASSERT_TRUE(KestrixTest::eventually([&] { return helperStarts() == 1; }, 10s));
    std::this_thread::sleep_for(4s);
    EXPECT_THAT(copiesInMemory(*child, wrong), IsEmpty());
    EXPECT_TRUE(supervisor().running());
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
    // Qt ends each run when it finds no display.
    const auto runsIn = [](const std::string& errors) {
        std::size_t runs = 0;
        for (std::size_t at = 0; (at = errors.find("could not connect to display", at)) != std::string::npos; ++at) {
            ++runs;
        }
        return runs;
    };
    start({"DISPLAY=:999"});
    // However long a run takes to fail, the supervisor starts the next.
    ASSERT_TRUE(KestrixTest::eventually([&] { return runsIn(supervisor().errors()) >= 3; }, 30s))
        << supervisor().errors();
    // Paced by then: up to a second apart, never a loop of quick starts.
    const std::size_t runsBefore = runsIn(supervisor().errors());
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(supervisor().running());
    const std::string errors = supervisor().errors();
    stop();
    const std::size_t runs = runsIn(errors);
    EXPECT_LE(runs - runsBefore, 5u);
    // The supervisor asks for the reserve once the next run has started, so
    // every run but the first has its call; a run more may come before the
    // stop.
    const std::size_t calls = reserveCalls();
    EXPECT_TRUE(calls + 1 >= runs && calls <= runs) << calls << " reserve calls after " << runs << " runs";
}

} // namespace

} // namespace LockScreenTest
