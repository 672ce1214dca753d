// fly-dm's configurator on fixtures of fly-dmrc, fly-wm's master themerc
// and the themes directory at the real paths in the sandbox: the settings
// and their backups, the theme copy, the way back to the host's own values,
// the refusals before anything changes, and the choice of configurator.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "FileModes.h"
#include "GuiHost.h"
#include "configurators/FlyConfigModifier.h"
#include "configurators/GuiConfigModifier.h"
#include "configurators/LightDmConfigModifier.h"
#include "core/KestrixException.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::iniOf;
using KestrixTest::kFlyDmrcPath;
using KestrixTest::kGreeterPluginPlaceholder;
using KestrixTest::kThemercPath;
using KestrixTest::modeOf;
using KestrixTest::readText;
using KestrixTest::run;
using KestrixTest::writeText;

// Covers three situations at once: Theme and UseTheme exist and get replaced, UserList and
// PluginsLogin are absent and get added, GreetString and ConfigVersion are not the suite's and
// must stay.
const std::string kAstraFlyDmrc = "[General]\n"
                                  "ConfigVersion=2.3\n"
                                  "\n"
                                  "[X-*-Greeter]\n"
                                  "Theme=/usr/share/fly-dm/themes/astra\n"
                                  "UseTheme=false\n"
                                  "GreetString=Welcome to %n\n";
// The same split for fly-wm: ScreenSaver is replaced, LockerOnDPMS is added, Logo stays.
const std::string kAstraThemerc = "[Variables]\n"
                                  "ScreenSaver=/usr/bin/fly-lock\n"
                                  "Logo=astra.png\n";
const std::string kSuiteTheme = "/usr/share/fly-dm/themes/kestrix";

// Tests call makeFlyHost themselves instead of getting it from the fixture, as the texts differ
// and the factory test first needs a host without fly-dm.
class FlyConfigurator : public KestrixTest::GuiHost {
protected:
    FlyConfigModifier configurator_;
};

TEST_F(FlyConfigurator, ConfigureSetsTheSuiteScreensAndBacksUpWhatItReplaced)
{
    makeFlyHost(kAstraFlyDmrc, kAstraThemerc);
    configurator_.runConfigure();

    // Values are compared through the parser here; the exact layout of the rewritten text has a
    // test of its own below.
    const Ini::Tree flyDmrc = iniOf(kFlyDmrcPath);
    EXPECT_EQ(Ini::getValue(flyDmrc, "X-*-Greeter", "Theme"), kSuiteTheme);
    EXPECT_EQ(Ini::getValue(flyDmrc, "X-*-Greeter", "UseTheme"), "true");
    EXPECT_EQ(Ini::getValue(flyDmrc, "X-*-Greeter", "UserList"), "true");
    EXPECT_EQ(Ini::getValue(flyDmrc, "X-*-Greeter", "PluginsLogin"), "kestrix");
    EXPECT_EQ(Ini::getValue(flyDmrc, "X-*-Greeter", "GreetString"), "Welcome to %n");
    EXPECT_EQ(Ini::getValue(flyDmrc, "General", "ConfigVersion"), "2.3");
    // Only the keys that existed, with their old values.
    EXPECT_EQ(readText(kFlyDmrcPath + ".kestrix_backup"),
              "[X-*-Greeter]\nTheme=/usr/share/fly-dm/themes/astra\nUseTheme=false\n");

    const Ini::Tree themerc = iniOf(kThemercPath);
    EXPECT_EQ(Ini::getValue(themerc, "Variables", "ScreenSaver"), "/opt/belmoco/kestrix/app/kestrix-lock-screen");
    EXPECT_EQ(Ini::getValue(themerc, "Variables", "LockerOnDPMS"), "false");
    EXPECT_EQ(Ini::getValue(themerc, "Variables", "Logo"), "astra.png");
    // LockerOnDPMS is missing from the backup because the host did not have it. That absence later
    // tells unconfigure to remove the key rather than restore it.
    EXPECT_EQ(readText(kThemercPath + ".kestrix_backup"), "[Variables]\nScreenSaver=/usr/bin/fly-lock\n");

    // A recursive diff exits with 0 only if both trees hold the same files with the same contents,
    // so a missing or surplus file in the copy fails too.
    EXPECT_EQ(run({"diff", "-r", KESTRIX_THEME_SOURCE, kSuiteTheme}).status, 0);
}

TEST_F(FlyConfigurator, UnconfigurePutsTheHostsValuesBackAndDropsTheBackups)
{
    makeFlyHost(kAstraFlyDmrc, kAstraThemerc);
    configurator_.runConfigure();
    configurator_.runUnconfigure();

    // Equal to the byte: Theme and UseTheme have their old values again, while UserList and
    // PluginsLogin, which the backup lacks, are gone.
    EXPECT_EQ(readText(kFlyDmrcPath), kAstraFlyDmrc);
    EXPECT_EQ(readText(kThemercPath), kAstraThemerc);
    EXPECT_FALSE(fs::exists(kFlyDmrcPath + ".kestrix_backup"));
    EXPECT_FALSE(fs::exists(kThemercPath + ".kestrix_backup"));
    EXPECT_FALSE(fs::exists(kSuiteTheme));
    EXPECT_TRUE(fs::is_directory("/usr/share/fly-dm/themes/astra"));

    // Nothing to put back a second time: the files stay as they are.
    configurator_.runUnconfigure();
    EXPECT_EQ(iniOf(kFlyDmrcPath), Ini::parse(kAstraFlyDmrc));
}

TEST_F(FlyConfigurator, KeysThatWereAbsentGoAgainWithTheSectionTheyEmptied)
{
    makeFlyHost("[General]\nConfigVersion=2.3\n", "");
    configurator_.runConfigure();
    // None of the keys that configure sets was there, so there is nothing to save and the backups
    // are empty.
    EXPECT_EQ(readText(kFlyDmrcPath + ".kestrix_backup"), "");
    EXPECT_EQ(readText(kThemercPath + ".kestrix_backup"), "");

    configurator_.runUnconfigure();
    const Ini::Tree flyDmrc = iniOf(kFlyDmrcPath);
    // The section held nothing but the suite's keys, so it goes with them; [General] had its own
    // key and stays.
    EXPECT_FALSE(Ini::hasSection(flyDmrc, "X-*-Greeter"));
    EXPECT_EQ(flyDmrc, Ini::parse("[General]\nConfigVersion=2.3\n"));
    EXPECT_TRUE(iniOf(kThemercPath).empty());
}

// Only the lines of the keys change: comments, blank lines, order and
// duplicate keys stay, and a file configure made goes again.
TEST_F(FlyConfigurator, TheAdministratorsTextSurvivesAndACreatedFileGoes)
{
    // UserList stands twice. Configure changes the second one and leaves "UserList = false" with
    // its blanks alone; the missing keys are added at the end of the section, ahead of [General].
    const std::string flyDmrc = "# site settings\n[X-*-Greeter]\n; chosen by the site\nUserList = false\n\n"
                                "GreetString=Hi\nUserList=false\n[General]\nConfigVersion=2.3\n";
    makeFlyHost(flyDmrc, "");
    // Now there is no themerc at all, unlike an empty one: configure has to create it and
    // unconfigure has to delete it.
    fs::remove(kThemercPath);
    configurator_.runConfigure();
    EXPECT_EQ(readText(kFlyDmrcPath),
              "# site settings\n[X-*-Greeter]\n; chosen by the site\nUserList = false\n\n"
              "GreetString=Hi\nUserList=true\nTheme=/usr/share/fly-dm/themes/kestrix\nUseTheme=true\n"
              "PluginsLogin=kestrix\n[General]\nConfigVersion=2.3\n");
    EXPECT_TRUE(fs::exists(kThemercPath));

    configurator_.runUnconfigure();
    EXPECT_EQ(readText(kFlyDmrcPath), flyDmrc);
    EXPECT_FALSE(fs::exists(kThemercPath));
}

TEST_F(FlyConfigurator, HostNeverConfiguredKeepsItsFilesByteForByte)
{
    // As on a host configured with the system's own screens: no backups.
    makeFlyHost(kAstraFlyDmrc, kAstraThemerc);
    // A missing backup must not be treated like an empty one. An empty backup means that the keys
    // were absent before, so unconfigure would delete the host's own Theme, UseTheme and
    // ScreenSaver.
    configurator_.runUnconfigure();
    EXPECT_EQ(readText(kFlyDmrcPath), kAstraFlyDmrc);
    EXPECT_EQ(readText(kThemercPath), kAstraThemerc);
}

// fly-dmrc and themerc belong to fly-dm and fly-wm: rewritten whole, with
// the owner, group and mode the host gave them.
TEST_F(FlyConfigurator, RewrittenFilesKeepOwnerGroupAndMode)
{
    makeFlyHost(kAstraFlyDmrc, kAstraThemerc);
    // Group 4 and the two modes are set apart from each other, so that neither file can pass with
    // values taken from the other or from a fixed default.
    ASSERT_EQ(::chown(kFlyDmrcPath.c_str(), 0, 4), 0);
    ASSERT_EQ(::chmod(kFlyDmrcPath.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(kThemercPath.c_str(), 0664), 0);
    // Configure comes first, as unconfigure rewrites the files from the backups it leaves. Both
    // rewrites have to keep the attributes.
    for (const bool configure : {true, false}) {
        configure ? configurator_.runConfigure() : configurator_.runUnconfigure();
        struct stat st{};
        ASSERT_EQ(::stat(kFlyDmrcPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_gid, 4u);
        EXPECT_EQ(modeOf(kFlyDmrcPath), 0640u);
        EXPECT_EQ(modeOf(kThemercPath), 0664u);
    }
}

// One way to make the host unfit. The name becomes part of the test's name, so gtest allows no
// blanks in it; breakHost is a plain function pointer, so its lambdas can't capture anything.
struct RefusalCase {
    const char* name;
    void (*breakHost)();
    const char* error;
};

// Adds the parameter through WithParamInterface, because FlyConfigurator already derives from
// gtest's Test and TestWithParam would bring in a second one.
class FlyConfiguratorRefusal : public FlyConfigurator, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FlyConfiguratorRefusal, ChangesNothing)
{
    makeFlyHost(kAstraFlyDmrc, kAstraThemerc);
    // Breaks a host that is otherwise complete, so the refusal can be put down to this one change.
    GetParam().breakHost();
    try {
        configurator_.runConfigure();
        FAIL() << "configure succeeded";
    } catch (const SetupError& error) {
        EXPECT_STREQ(error.what(), GetParam().error);
    }
    // Both files and the themes directory are looked at, since a check made too late could have
    // changed some of them already.
    EXPECT_EQ(readText(kFlyDmrcPath), kAstraFlyDmrc);
    EXPECT_EQ(readText(kThemercPath), kAstraThemerc);
    EXPECT_FALSE(fs::exists(kSuiteTheme));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlyConfiguratorRefusal,
    ::testing::Values(RefusalCase{"NoPlugin", [] { fs::remove(kGreeterPluginPlaceholder); },
                                  "Could not find greeter plugin"},
                      // Only the multiarch directories are searched.
                      RefusalCase{"PluginOutsideMultiarchDirectories",
                                  [] {
                                      // The real placeholder has to go first, or it would be
                                      // found. The new file lies directly in /usr/lib/fly-dm,
                                      // outside the directories searched, and so must not count.
                                      fs::remove(kGreeterPluginPlaceholder);
                                      writeText("/usr/lib/fly-dm/revize-deradev_kestrix.so", "");
                                  },
                                  "Could not find greeter plugin"},
                      RefusalCase{"NoThemesDirectory", [] { fs::remove_all("/usr/share/fly-dm/themes"); },
                                  "Could not find greeter theme"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(FlyConfigurator, FactoryChoosesByWhatTheHostHas)
{
    // LightDM is there in every case.
    EXPECT_NE(dynamic_cast<LightDmConfigModifier*>(makeGuiConfigModifier().get()), nullptr);
    // With both display managers present fly-dm takes precedence.
    makeFlyHost(kAstraFlyDmrc, kAstraThemerc);
    EXPECT_NE(dynamic_cast<FlyConfigModifier*>(makeGuiConfigModifier().get()), nullptr);
    // Without fly-dmrc the host no longer counts as a fly-dm one, although its themerc is still
    // there. With LightDM's program renamed as well, no configurator is left and the factory
    // returns null.
    fs::remove(kFlyDmrcPath);
    fs::rename("/usr/sbin/lightdm", "/usr/sbin/lightdm.away");
    EXPECT_EQ(makeGuiConfigModifier(), nullptr);
    // Puts LightDM back for the tests that run after this one; EXPECT_EQ above does not return on
    // failure, so this line is reached either way.
    fs::rename("/usr/sbin/lightdm.away", "/usr/sbin/lightdm");
}

} // namespace
} // namespace Kestrix
