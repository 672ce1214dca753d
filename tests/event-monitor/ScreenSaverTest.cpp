// The desktop's screen saver in process: which one a desktop gets, from its
// names and the programs on PATH, and how a screen-saver command's answer
// is read whatever the session's locale.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CommonScreenSaver.h"
#include "DesktopStubs.h"
#include "ScreenSaverChoice.h"
#include "TempDir.h"

namespace {

using Kestrix::ScreenSaverKind;
using Kestrix::ScreenSaverState;

// Sets the variable for one scope and puts the old value back.
class ScopedEnv {
public:
    // Takes the old value before it changes anything, so nested scopes on one variable unwind in
    // reverse order back to the first value.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) {
            // Copied into a string at once, since the pointer from getenv may no longer be valid
            // after the setenv that follows.
            old_ = old;
        }
        set(value);
    }
    // An empty old_ means the variable did not exist, so it is removed again instead of being left
    // set to an empty string.
    ~ScopedEnv() { set(old_); }
    // A copy would restore the variable a second time, possibly over a value set in between.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // No value unsets the variable, while an empty string sets it to empty: the Unset and Empty
    // cases below depend on the difference.
    void set(const std::optional<std::string>& value) const
    {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

    // Only the pointer is kept and the destructor still uses it, so the name must outlive the
    // object; the callers pass string literals.
    const char* name_;
    std::optional<std::string> old_;
};

struct ChoiceCase {
    std::string name;
    std::optional<std::string> desktop;
    std::vector<std::string> installed;
    ScreenSaverKind kind;
    std::string command;
    // Independent of the kind: "fly" expects it with no screen saver at all, "Fly:GNOME" together
    // with a command.
    bool withoutDisplayManagerLock;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in its messages
// instead of a dump of the struct.
void PrintTo(const ChoiceCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, FollowsTheDesktopAndThePrograms)
{
    const ChoiceCase& testCase = GetParam();
    MonitorTest::DesktopStubs stubs;
    for (const std::string& program : testCase.installed) {
        stubs.addScreenSaverCommand(program);
    }
    // Declared after the stubs, so PATH is put back before they are destroyed.
    const ScopedEnv path("PATH", stubs.path());
    const ScopedEnv desktop("XDG_CURRENT_DESKTOP", testCase.desktop);
    const char* value = std::getenv("XDG_CURRENT_DESKTOP");
    // getenv gives null in the Unset case, which must not be turned into a string; Unset and Empty
    // therefore ask with the same argument and expect the same choice.
    const Kestrix::ScreenSaverChoice choice = Kestrix::chooseScreenSaver(value != nullptr ? value : "");
    EXPECT_EQ(choice.kind, testCase.kind);
    EXPECT_EQ(choice.command, testCase.command);
    EXPECT_EQ(choice.withoutDisplayManagerLock, testCase.withoutDisplayManagerLock);
}

const std::vector<std::string> kAll{"cinnamon-screensaver-command", "mate-screensaver-command",
                                    "gnome-screensaver-command", "xfce4-screensaver-command"};

// The rows fix the order of choice. "MATE:GNOME" with only GNOME's command installed falls through
// to GNOME, but "GNOME:X-Cinnamon" with all four gives Cinnamon's, so the order of the names does
// not decide. A desktop whose own command is missing gets none, even when other desktops' commands
// are there. The case names become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Desktops, Choice,
    ::testing::Values(
        ChoiceCase{"Unset", std::nullopt, kAll, ScreenSaverKind::None, "", false},
        ChoiceCase{"Empty", "", kAll, ScreenSaverKind::None, "", false},
        ChoiceCase{"UbuntuGnome", "ubuntu:GNOME", {"gnome-screensaver-command"}, ScreenSaverKind::Command,
                   "gnome-screensaver-command", false},
        ChoiceCase{"CinnamonWithoutItsCommand", "X-Cinnamon",
                   {"mate-screensaver-command", "gnome-screensaver-command", "xfce4-screensaver-command"},
                   ScreenSaverKind::None, "", false},
        ChoiceCase{"MateMissingGnomeThere", "MATE:GNOME", {"gnome-screensaver-command"}, ScreenSaverKind::Command,
                   "gnome-screensaver-command", false},
        ChoiceCase{"CinnamonBeforeGnome", "GNOME:X-Cinnamon", kAll, ScreenSaverKind::Command,
                   "cinnamon-screensaver-command", false},
        ChoiceCase{"Xfce", "XFCE", kAll, ScreenSaverKind::Command, "xfce4-screensaver-command", false},
        ChoiceCase{"XfceWithoutItsCommand", "XFCE", {"gnome-screensaver-command"}, ScreenSaverKind::None, "", false},
        ChoiceCase{"KdeNeedsNoProgram", "KDE", {}, ScreenSaverKind::Kde, "", false},
        ChoiceCase{"Fly", "fly", kAll, ScreenSaverKind::None, "", true},
        ChoiceCase{"FlyBesideGnome", "Fly:GNOME", kAll, ScreenSaverKind::Command, "gnome-screensaver-command", true}),
    [](const ::testing::TestParamInfo<ChoiceCase>& testCase) { return testCase.param.name; });

TEST(ProgramOnPath, OnlyAnExecutableFileCounts)
{
    MonitorTest::DesktopStubs stubs;
    stubs.addScreenSaverCommand("gnome-screensaver-command");
    const ScopedEnv path("PATH", stubs.path());
    EXPECT_TRUE(Kestrix::isProgramOnPath("gnome-screensaver-command"));
    EXPECT_FALSE(Kestrix::isProgramOnPath("mate-screensaver-command"));
    // Shadows the stubs' PATH for the rest of the test: the program still exists, but with PATH
    // unset it must not be found.
    const ScopedEnv noPath("PATH", std::nullopt);
    EXPECT_FALSE(Kestrix::isProgramOnPath("gnome-screensaver-command"));
}

// Each row sets one variable at most. LC_ALL overrides LC_MESSAGES, which overrides LANG, so a
// query that replaced only LANG would still be answered in Russian in the AllRussian row.
struct LocaleCase {
    std::string name;
    std::optional<std::string> lcAll;
    std::optional<std::string> lcMessages;
    std::optional<std::string> lang;
};

void PrintTo(const LocaleCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class QueryLocale : public ::testing::TestWithParam<LocaleCase> {};

// The stub answers in Russian wherever the locale given to it asks for it.
TEST_P(QueryLocale, TheAnswerIsReadInEnglish)
{
    const LocaleCase& testCase = GetParam();
    MonitorTest::DesktopStubs stubs;
    stubs.addScreenSaverCommand("gnome-screensaver-command");
    const ScopedEnv path("PATH", stubs.path());
    // All three are set or unset in every case, so the locale of whoever runs the tests cannot
    // leak in.
    const ScopedEnv lcAll("LC_ALL", testCase.lcAll);
    const ScopedEnv lcMessages("LC_MESSAGES", testCase.lcMessages);
    const ScopedEnv lang("LANG", testCase.lang);
    const Kestrix::CommonScreenSaver screenSaver("gnome-screensaver-command");

    // An answer left in Russian would not be recognised and would give Unknown, so Inactive shows
    // that the English text was read.
    EXPECT_EQ(screenSaver.state(), ScreenSaverState::Inactive);
    // The same object is asked again: the state has to come from a new query, not from the first
    // answer.
    stubs.setActive(true);
    EXPECT_TRUE(screenSaver.isActive());
}

INSTANTIATE_TEST_SUITE_P(
    Locales, QueryLocale,
    ::testing::Values(LocaleCase{"AllRussian", "ru_RU.UTF-8", std::nullopt, std::nullopt},
                      LocaleCase{"MessagesRussian", std::nullopt, "ru_RU.UTF-8", std::nullopt},
                      LocaleCase{"LangRussian", std::nullopt, std::nullopt, "ru_RU.UTF-8"},
                      LocaleCase{"Unset", std::nullopt, std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<LocaleCase>& testCase) { return testCase.param.name; });

TEST(Query, AFailedOrUnknownAnswerSaysNothing)
{
    MonitorTest::DesktopStubs stubs;
    stubs.addScreenSaverCommand("gnome-screensaver-command");
    const ScopedEnv path("PATH", stubs.path());
    stubs.setActive(true);
    // The saver is active at this point, so without the failure the answer would be Active.
    stubs.setQueryFails(true);
    EXPECT_EQ(Kestrix::CommonScreenSaver("gnome-screensaver-command").state(), ScreenSaverState::Unknown);
    // No stub was added for this command, so there is no program to run.
    EXPECT_EQ(Kestrix::CommonScreenSaver("mate-screensaver-command").state(), ScreenSaverState::Unknown);
    EXPECT_EQ(Kestrix::screenSaverStateFromQuery("Хранитель экрана активен\n"), ScreenSaverState::Unknown);
    EXPECT_EQ(Kestrix::screenSaverStateFromQuery("The screensaver is active since 10 s\n"), ScreenSaverState::Active);
    // "inactive" contains "active", so a plain search for the shorter word would misread this
    // answer.
    EXPECT_EQ(Kestrix::screenSaverStateFromQuery("The screensaver is inactive\n"), ScreenSaverState::Inactive);
}

// Asked on every check: a command that never answers is given up, killed
// and reaped, and says nothing, as one that failed.
TEST(Query, ACommandThatNeverAnswersIsGivenUp)
{
    // The exec in the script makes sleep take over the shell's process, so killing the child ends
    // the sleep itself and leaves no orphan behind.
    const KestrixTest::TempDir programs;
    ::chmod(programs.write("gnome-screensaver-command", "#!/bin/sh\nexec sleep 1000\n").c_str(), 0755);
    // The script's directory comes first, to win over an installed command; the system directories
    // are still needed for the script to find sleep.
    const ScopedEnv path("PATH", programs.path().string() + ":/usr/bin:/bin");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrix::CommonScreenSaver("gnome-screensaver-command").state(), ScreenSaverState::Unknown);
    // A loose bound for slow machines, yet far below the 1000 s that the command would take by
    // itself.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // With WNOHANG, waitpid gives 0 for a child still running and its pid for one that ended
    // unreaped; -1 here means that no child is left.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a child left unreaped";
}

TEST(LockAndWait, RepeatsTheCommandUntilItActs)
{
    MonitorTest::DesktopStubs stubs;
    stubs.addScreenSaverCommand("gnome-screensaver-command");
    const ScopedEnv path("PATH", stubs.path());
    // The third call is the one that acts, so lock and unlock are each expected to be sent exactly
    // three times.
    stubs.setActsAfter(3);
    const Kestrix::CommonScreenSaver screenSaver("gnome-screensaver-command");
    screenSaver.lockAndWait();
    EXPECT_TRUE(stubs.active());
    EXPECT_EQ(stubs.callsOf("gnome-screensaver-command --lock"), 3u);
    screenSaver.unlockAndWait();
    EXPECT_FALSE(stubs.active());
    EXPECT_EQ(stubs.callsOf("gnome-screensaver-command --unlock"), 3u);

    // A command that never acts is given up after twenty rounds.
    stubs.setActsAfter(100);
    // Returns although the lock never took effect, so a caller cannot take its return as proof of
    // a lock. The calls add up over the test: 3 from the first lock and 20 from this one make 23.
    screenSaver.lockAndWait();
    EXPECT_FALSE(stubs.active());
    EXPECT_EQ(stubs.callsOf("gnome-screensaver-command --lock"), 23u);
}

} // namespace
