// How a program starts with the user's theme file and the administrator's
// gui.conf at their real paths: each case is one start of the probe.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "FileModes.h"
#include "Shell.h"
#include "TempDir.h"
#include "utils/Files.h"

namespace {

namespace fs = std::filesystem;

// Runs the probe once per StartCase and compares its output, its error lines and what is left on
// disk. SetUp clears both real directories, the test body puts in the files of the case, starts
// the probe as root or through setpriv as this uid, and then checks the results. The same string
// is the uid given to setpriv and the name of the user's directory under kStateDir, so the two
// cannot differ.
constexpr const char* kNobody = "65534";
const fs::path kStateDir = "/var/kestrix";
const fs::path kGuiConf = "/etc/kestrix/gui.conf";

// Builds one line of the probe's output; a case joins two, one for the start and one after the
// switch. The background and the default logo are reported even when a wallpaper is configured,
// and a file value of "-" goes with the cases in which no theme file exists.
std::string line(const std::string& when, const std::string& theme, const std::string& wallpaper,
                 const std::string& background, const std::string& file)
{
    return when + " " + theme + " wallpaper=" + wallpaper + " logo= background=:/images/background_" + background +
           " defaultLogo=:/images/vondrel-logo file=" + file + "\n";
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    // The search moves on by one character, so overlapping matches count as well: "aa" is found
    // twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

struct StartCase {
    const char* name;
    // No value and an empty string differ here: an empty string would still create the file.
    std::optional<std::string> themeFile; // for root; none: no directory at all
    std::optional<std::string> guiConf;
    bool asNobody;
    std::string expectedOutput;
    const char* expectedFileAfter; // null: no file
    const char* expectedError;     // null: no error line
    // /var/kestrix made as the installation makes it, before the start.
    bool installedStateDir = false;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// a dump of the struct's bytes.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ThemeStart : public ::testing::TestWithParam<StartCase> {
protected:
    void SetUp() override
    {
        // Stands before the deletions because they work on real system paths, and the second one
        // removes all of /etc/kestrix, not just gui.conf.
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove_all(kStateDir);
        fs::remove_all(kGuiConf.parent_path());
    }
};

TEST_P(ThemeStart, ReadsTheFilesOnceAndWritesTheChoiceBack)
{
    const StartCase& start = GetParam();
    const fs::path themePath = kStateDir / (start.asNobody ? kNobody : "0") / "theme";
    if (start.installedStateDir) {
        // The mode is set in a separate step because the umask would take bits away from a newly
        // created directory. 01733 lets others create entries and enter them but not list them,
        // and the sticky bit keeps them from removing each other's.
        fs::create_directories(kStateDir);
        ::chmod(kStateDir.c_str(), 01733);
    }
    if (start.themeFile) {
        // Written by the test's own user, not by the user the probe will run as. That makes the
        // directory a foreign one in DirectoryOfAnotherUser, where the probe starts light and
        // leaves "dark" in the file.
        Utils::writeFile(themePath, *start.themeFile);
    }
    if (start.guiConf) {
        Utils::writeFile(kGuiConf, *start.guiConf);
        // Readable by root alone: the nobody cases cannot read it.
        ::chmod(kGuiConf.c_str(), 0600);
    }
    std::vector<std::string> command{KESTRIX_GUI_PARAMS_PROBE};
    if (start.asNobody) {
        // Put in front, so that setpriv starts the probe with the uid and gid changed and the
        // supplementary groups dropped. A group kept from root could still open files that the
        // case expects to be closed.
        command.insert(command.begin(), {"setpriv", "--reuid", kNobody, "--regid", kNobody, "--clear-groups"});
    }
    const KestrixTest::TempDir directory;
    const fs::path errorsFile = directory / "errors";
    std::string commandLine = "exec";
    for (const auto& word : command) {
        commandLine += " " + KestrixTest::shellQuoted(word);
    }
    // Errors go to a file of their own, so result.output holds the probe's standard output alone
    // and can be compared as a whole.
    const KestrixTest::ShellResult result =
        KestrixTest::shell(commandLine + " 2>" + KestrixTest::shellQuoted(errorsFile.string()));
    const std::string errors = Utils::readFile(errorsFile);
    ASSERT_EQ(result.status, 0) << errors;

    EXPECT_EQ(result.output, start.expectedOutput);
    if (start.expectedError != nullptr) {
        EXPECT_EQ(count(errors, start.expectedError), 1u) << errors;
        // The expected message must appear once and be the only error. Counting the prefix catches
        // a second, different error line.
        EXPECT_EQ(count(errors, "ERROR: "), 1u) << errors;
    } else {
        EXPECT_EQ(count(errors, "ERROR: "), 0u) << errors;
    }
    if (start.expectedFileAfter == nullptr) {
        EXPECT_FALSE(fs::exists(themePath));
        // The failed attempt must leave nothing behind, not even an empty state directory.
        EXPECT_FALSE(fs::exists(kStateDir));
    } else {
        EXPECT_EQ(Utils::readFile(themePath), start.expectedFileAfter);
    }
    if (!start.themeFile && start.expectedFileAfter != nullptr) {
        // Made by the program: the user's own directory in one open to all.
        struct stat made {};
        // lstat does not follow a symbolic link, so a link in place of the directory would show
        // its own mode. The mask drops the file type bits and keeps the permissions with the
        // sticky bit.
        ASSERT_EQ(::lstat(themePath.parent_path().c_str(), &made), 0);
        EXPECT_EQ(made.st_mode & 07777, 0700u);
        EXPECT_EQ(std::to_string(made.st_uid), start.asNobody ? kNobody : "0");
        // Holds in both situations that get here: the directory prepared by the test, and the one
        // the probe had to make itself in NoDirectory.
        EXPECT_EQ(KestrixTest::modeOf(kStateDir), 01733u);
    }
}

TEST(FontsAtStart, WithoutTheEmbeddedFontsTheDefaultFamilyServes)
{
    KESTRIX_REQUIRE_SANDBOX();
    const KestrixTest::ShellResult result =
        KestrixTest::shell(std::string("exec ") + KESTRIX_GUI_PARAMS_PROBE + " --without-resources 2>/dev/null");
    ASSERT_EQ(result.status, 0);
    const std::size_t split = result.output.find(" default=");
    ASSERT_NE(split, std::string::npos) << result.output;
    const std::string family = result.output.substr(0, split);
    // The probe prints "family=X default=Y" and a line end. The separator is 9 characters long,
    // and the substr in the next line drops the line end.
    const std::string fallback = result.output.substr(split + 9);
    EXPECT_EQ(family, "family=" + fallback.substr(0, fallback.size() - 1)) << result.output;
    // Two empty names would pass the comparison above, so an empty family is ruled out separately.
    EXPECT_NE(family, "family=") << result.output;
}

// Has a section for the dark theme only, so a light start shows an empty wallpaper and the path
// appears after the switch. The unreadable case uses the same text and must show no path at all.
const std::string kConfiguredDarkWallpaper = "[theme/dark]\nwallpaper=/usr/share/wallpapers/night.png\n";

INSTANTIATE_TEST_SUITE_P(
    Files, ThemeStart,
    ::testing::Values(
        StartCase{"Dark", "dark", std::nullopt, false,
                  line("start", "dark", "", "dark", "dark") + line("switched", "light", "", "light", "light"), "light",
                  nullptr},
        // No trimming: anything but the exact name is light, written back.
        StartCase{"DarkWithLineEnd", "dark\n", std::nullopt, false,
                  line("start", "light", "", "light", "light") + line("switched", "dark", "", "dark", "dark"), "dark",
                  nullptr},
        StartCase{"NoDirectory", std::nullopt, std::nullopt, false,
                  line("start", "light", "", "light", "light") + line("switched", "dark", "", "dark", "dark"), "dark",
                  nullptr},
        StartCase{"UserWhoCannotMakeTheDirectory", std::nullopt, std::nullopt, true,
                  line("start", "light", "", "light", "-") + line("switched", "dark", "", "dark", "-"), nullptr,
                  nullptr},
        // The installed state directory: the user makes its own directory.
        StartCase{"UserMakesItsOwnDirectory", std::nullopt, std::nullopt, true,
                  line("start", "light", "", "light", "light") + line("switched", "dark", "", "dark", "dark"), "dark",
                  nullptr, true},
        // A directory of the uid that another user made is not the user's.
        StartCase{"DirectoryOfAnotherUser", "dark", std::nullopt, true,
                  line("start", "light", "", "light", "dark") + line("switched", "dark", "", "dark", "dark"), "dark",
                  nullptr, true},
        StartCase{"OnlyTheDarkWallpaper", "light", kConfiguredDarkWallpaper, false,
                  line("start", "light", "", "light", "light") +
                      line("switched", "dark", "/usr/share/wallpapers/night.png", "dark", "dark"),
                  "dark", nullptr},
        StartCase{"InvalidIni", "light", "[theme/dark\nwallpaper=/x.png\n", false,
                  line("start", "light", "", "light", "light") + line("switched", "dark", "", "dark", "dark"), "dark",
                  "ERROR: Couldn't parse the gui configuration file: INI file parse error: unmatched '[', line 1"},
        StartCase{"UnreadableGuiConf", std::nullopt, kConfiguredDarkWallpaper, true,
                  line("start", "light", "", "light", "-") + line("switched", "dark", "", "dark", "-"), nullptr,
                  "ERROR: Couldn't read the gui configuration file: Can't open \"/etc/kestrix/gui.conf\" file to "
                  "read: Permission denied"}),
    [](const ::testing::TestParamInfo<StartCase>& testCase) { return std::string(testCase.param.name); });

} // namespace
