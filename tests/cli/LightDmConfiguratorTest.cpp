// LightDM's configurator on Debian's real lightdm.conf at the real paths in
// the sandbox, read back by the real lightdm: the greeter session and its
// backup, the drop-in, the switch of the display manager through the
// systemctl stand-in and the replaced one kept in the configuration record,
// the way back, ROSA's session wrapper, and the host checks that come first.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "FileModes.h"
#include "GuiHost.h"
#include "configurators/LightDmConfigModifier.h"
#include "core/Constants.h"
#include "core/KestrixException.h"
#include "token/Application.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::CaptureFd;
using KestrixTest::hostnamectlCalls;
using KestrixTest::iniOf;
using KestrixTest::modeOf;
using KestrixTest::packagedLightDmConf;
using KestrixTest::readText;
using KestrixTest::run;
using KestrixTest::systemctlCalls;
using KestrixTest::writeText;

const std::string kLightDmConf = "/etc/lightdm/lightdm.conf";
const std::string kBackup = "/etc/lightdm/lightdm.conf.kestrix_backup";
const std::string kDropIn = "/etc/lightdm/lightdm.conf.d/50-kestrix.conf";
const std::string kWrapper = "/etc/lightdm/KestrixSessionWrapper";
// The order matters: the current display manager is asked for its name before it is disabled, and
// LightDM is enabled last. Tests of the way back append their own calls to this text.
const std::string kSwitchCalls = "show -pId display-manager\ndisable display-manager\nenable lightdm\n";

// The value the real lightdm reads from its configuration.
std::string lightDmSetting(const std::string& key)
{
    const auto shown = run({"lightdm", "--show-config"});
    EXPECT_EQ(shown.status, 0) << shown.output;
    const std::string marker = key + "=";
    // A match counts only at the start of the output or after a blank or line feed, so a longer
    // key with the same ending is passed over: for the key "session", the text "user-session=" has
    // a hyphen before the match and the search goes on one character further.
    for (std::size_t at = shown.output.find(marker); at != std::string::npos;
         at = shown.output.find(marker, at + 1)) {
        // The test for position 0 comes first, as there is no character before it to look at.
        if (at == 0 || shown.output[at - 1] == ' ' || shown.output[at - 1] == '\n') {
            const std::size_t end = shown.output.find('\n', at);
            // On a last line without a line feed, end is npos; the length is then larger than what
            // is left, and substr() cuts it at the end of the text.
            return shown.output.substr(at + marker.size(), end - at - marker.size());
        }
    }
    // An empty result stands for a missing key as well as for an empty value.
    return {};
}

class LightDmConfigurator : public KestrixTest::GuiHost {
protected:
    void SetUp() override
    {
        GuiHost::SetUp();
        // A skip in the base SetUp() returns only from that function, so it has to be asked for
        // here before the host is touched further.
        if (IsSkipped()) {
            return;
        }
        KestrixTest::setDisplayManagerShown("Id=gdm3.service\n");
        // The record is saved before the configurator runs, so that configure finds one to which
        // it can add the replaced display manager.
        GlobalConfig record;
        record.hostId = "0123456789abcdef";
        record.save();
    }

    // The same object configures and unconfigures within a test. It is constructed with the
    // fixture, before SetUp() has prepared the host.
    LightDmConfigModifier configurator_;
};

TEST_F(LightDmConfigurator, ConfigureMakesLightDmRunTheSuitesGreeter)
{
    configurator_.runConfigure();

    // The setting is checked twice: as lightdm itself resolves it, and as it stands in the edited
    // file.
    EXPECT_EQ(lightDmSetting("greeter-session"), "lightdm-kestrix-greeter");
    EXPECT_EQ(Ini::getValue(iniOf(kLightDmConf), "Seat:*", "greeter-session"), "lightdm-kestrix-greeter");
    // Debian's file has the key only in a comment.
    EXPECT_EQ(readText(kBackup), "");
    EXPECT_EQ(readText(kDropIn), kGeneratedFileBanner);
    EXPECT_EQ(modeOf(kDropIn), 0444u);
    EXPECT_EQ(systemctlCalls(), kSwitchCalls);
    // The unit's name is stored without the "Id=" and the line feed of the answer, ready to be
    // passed to "enable".
    EXPECT_EQ(storedOriginalGreeter(), "gdm3.service");
    // The host already has a name in /etc/hostname, so none is set; the test with a blank file
    // shows the other branch.
    EXPECT_EQ(hostnamectlCalls(), "");
    EXPECT_FALSE(fs::exists(kWrapper));
}

// The file comes back byte for byte with its own mode: only the key's line
// was edited, comments, blanks and duplicates stay.
TEST_F(LightDmConfigurator, UnconfigurePutsTheGreeterBackByteForByteAndSwitchesBack)
{
    // The addition repeats the section and puts blanks around the equals sign, so a configurator
    // that wrote the file anew from a parsed tree would lose the layout and fail the comparison.
    const std::string text = packagedLightDmConf() + "\n[Seat:*]\ngreeter-session = lightdm-gtk-greeter\n"
                             + "# the administrator's note\n[Seat:*]\nuser-session=xfce\n";
    writeText(kLightDmConf, text);
    ::chmod(kLightDmConf.c_str(), 0640);
    configurator_.runConfigure();
    // The backup keeps only the section, key and value, without the blanks around the sign. The
    // exact layout of the main file survives because only the value in it is replaced.
    EXPECT_EQ(readText(kBackup), "[Seat:*]\ngreeter-session=lightdm-gtk-greeter\n");
    std::string configured = text;
    // The search runs from the end because the packaged text may mention the same greeter earlier.
    // The length of the old name is 19 characters.
    configured.replace(configured.rfind("lightdm-gtk-greeter"), 19, "lightdm-kestrix-greeter");
    EXPECT_EQ(readText(kLightDmConf), configured);

    configurator_.runUnconfigure();
    EXPECT_EQ(readText(kLightDmConf), text);
    EXPECT_EQ(lightDmSetting("greeter-session"), "lightdm-gtk-greeter");
    EXPECT_EQ(modeOf(kLightDmConf), 0640u);
    EXPECT_FALSE(fs::exists(kBackup));
    EXPECT_FALSE(fs::exists(kDropIn));
    // LightDM is disabled before the replaced display manager is enabled, the same order as on the
    // way in.
    EXPECT_EQ(systemctlCalls(), kSwitchCalls + "disable lightdm\nenable gdm3.service\n");
}

// The replaced display manager reaches the file during this very run, after
// the command read its cached record: the rollback must find it there.
TEST_F(LightDmConfigurator, FailedEnableRollsBackToTheReplacedDisplayManager)
{
    // This fills the cache while the record names no replaced display manager yet. A rollback that
    // relied on this copy would not know that gdm3 has to come back.
    Application::instance().globalConfig();
    // The call fails but is still logged, which is why the full list of switch calls is expected
    // below.
    KestrixTest::failSystemctlCall("enable lightdm");
    const Ini::Tree before = iniOf(kLightDmConf);
    try {
        configurator_.configureWithRollback();
        // FAIL() records the failure and returns from the test, so a run that wrongly succeeds
        // does not reach the checks after the handler.
        FAIL() << "configure succeeded";
    } catch (const SetupError& error) {
        EXPECT_STREQ(error.what(), "Can't enable lightdm greeter");
    }
    // The rollback disables LightDM although enabling it was the step that failed, then enables
    // the display manager named in the record.
    EXPECT_EQ(systemctlCalls(), kSwitchCalls + "disable lightdm\nenable gdm3.service\n");
    EXPECT_EQ(iniOf(kLightDmConf), before);
    EXPECT_FALSE(fs::exists(kDropIn));
}

// A lightdm.conf that is not INI stops configure with the file's name, and
// is left as it was.
TEST_F(LightDmConfigurator, AnUnreadableConfigurationNamesTheFile)
{
    KestrixTest::writeText(kLightDmConf, "[Seat:*\ngreeter-session=x\n");
    try {
        configurator_.runConfigure();
        FAIL() << "configure succeeded";
    } catch (const ConfigurationError& error) {
        // A search from the end limited to position 0 is a test for a prefix: the file's name and
        // the kind of error are fixed, while the parser's details after them are left open.
        EXPECT_EQ(std::string(error.what()).rfind("Couldn't read /etc/lightdm/lightdm.conf: INI file parse error", 0), 0u)
            << error.what();
    }
    EXPECT_EQ(KestrixTest::readText(kLightDmConf), "[Seat:*\ngreeter-session=x\n");
}

// A display manager that cannot be named could not be enabled again: it
// is not disabled either.
TEST_F(LightDmConfigurator, UnknownDisplayManagerIsNotDisabledAndLightDmStaysEnabled)
{
    KestrixTest::setDisplayManagerShown("");
    configurator_.runConfigure();
    EXPECT_EQ(storedOriginalGreeter(), "");
    configurator_.runUnconfigure();
    // Unconfigure adds no call: with no stored name there is nothing to enable, and disabling
    // LightDM would leave the host without a display manager.
    EXPECT_EQ(systemctlCalls(), "show -pId display-manager\nenable lightdm\n");
}

// Undo steps of the switch back that fail are counted, and LightDM comes
// back when the replaced display manager does not: never none at all.
TEST_F(LightDmConfigurator, AFailedSwitchBackIsReportedAndLeavesADisplayManager)
{
    configurator_.runConfigure();
    // The failure is set only after configure has succeeded, so it strikes the way back alone.
    KestrixTest::failSystemctlCall("enable gdm3.service");
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    // The guarded form turns a failed step into a false result and a line on the error stream
    // instead of an exception.
    EXPECT_FALSE(configurator_.guardedUnconfigure());
    EXPECT_EQ(errors.finish(), "Couldn't enable gdm3.service again\n");
    EXPECT_EQ(systemctlCalls(), kSwitchCalls + "disable lightdm\nenable gdm3.service\nenable lightdm\n");
}

// The final line feed may be missing, but the name must be there and end in ".service". A line
// before it makes the whole answer unusable, so "Warning" followed by a good Id gives an empty
// name, which configure takes as unknown.
TEST(DisplayManagerUnit, WholeOutputMustBeOneServiceId)
{
    EXPECT_EQ(details::displayManagerUnit("Id=gdm3.service\n"), "gdm3.service");
    EXPECT_EQ(details::displayManagerUnit("Id=sddm.service"), "sddm.service");
    EXPECT_EQ(details::displayManagerUnit("Id=\n"), "");
    EXPECT_EQ(details::displayManagerUnit("Id=display-manager.target\n"), "");
    EXPECT_EQ(details::displayManagerUnit("Warning\nId=gdm3.service\n"), "");
}

// The release file makes the configurator treat the host as ROSA. The stock wrapper path is then
// replaced by a generated script, and minimum-vt is dropped until unconfigure.
TEST_F(LightDmConfigurator, RosaWrapperReplacesXsessionAndMinimumVtGoesUntilUnconfigure)
{
    writeText("/etc/rosa-release", "ROSA Desktop Fresh R12\n");
    writeText(kLightDmConf, "[LightDM]\nminimum-vt=1\nlogind-check-graphical=true\n"
                            "[Seat:*]\nsession-wrapper=/etc/lightdm/Xsession\n");
    configurator_.runConfigure();

    const std::string expectedWrapper =
        "#!/bin/bash -login\n\n" + kGeneratedFileBanner +
        "# Fixed version for wayland of /etc/lightdm/Xsession script\n";
    ASSERT_EQ(readText(kWrapper).substr(0, expectedWrapper.size()), expectedWrapper);
    const std::string wrapper = readText(kWrapper);
    // The text is compared from the profile lines to the end of the file, so the script must end
    // in "fi" without a line feed. If those lines were missing, substr() would throw and fail the
    // test.
    EXPECT_EQ(wrapper.substr(wrapper.find("\n\n[ -f /etc/profile ]")),
              "\n\n[ -f /etc/profile ] && . /etc/profile\n"
              "[ -f ~/.profile ] && . ~/.profile\n"
              "\n"
              "# Call wayland sessions directly. Without wrapper\n"
              "if [ \"$XDG_SESSION_TYPE\" == \"wayland\" ]; then\n"
              "    exec $*\n"
              "else\n"
              "    exec /etc/X11/Xsession $*\n"
              "fi");
    EXPECT_EQ(modeOf(kWrapper), 0555u);
    // With -n bash only checks the syntax; nothing in the script is run.
    EXPECT_EQ(run({"bash", "-n", kWrapper}).status, 0);
    const Ini::Tree configured = iniOf(kLightDmConf);
    EXPECT_EQ(Ini::getValue(configured, "Seat:*", "session-wrapper"), kWrapper);
    EXPECT_FALSE(Ini::hasKey(configured, "LightDM", "minimum-vt"));
    EXPECT_EQ(lightDmSetting("session-wrapper"), kWrapper);

    configurator_.runUnconfigure();
    const Ini::Tree restored = iniOf(kLightDmConf);
    EXPECT_EQ(Ini::getValue(restored, "Seat:*", "session-wrapper"), "/etc/lightdm/Xsession");
    EXPECT_EQ(Ini::getValue(restored, "LightDM", "minimum-vt"), "1");
    EXPECT_EQ(Ini::getValue(restored, "LightDM", "logind-check-graphical"), "true");
    // The file had no greeter-session before, so the key has to go again and not stay behind with
    // an empty value.
    EXPECT_FALSE(Ini::hasKey(restored, "Seat:*", "greeter-session"));
    EXPECT_FALSE(fs::exists(kWrapper));
}

// Only the stock Xsession path is replaced on ROSA. A wrapper the administrator chose stays in the
// configuration, and no script is generated beside it.
TEST_F(LightDmConfigurator, RosaWrapperOfItsOwnStaysUntouched)
{
    writeText("/etc/rosa-release", "ROSA Desktop Fresh R12\n");
    const std::string rosaConf = "[Seat:*]\nsession-wrapper=/usr/local/bin/my-wrapper\n";
    writeText(kLightDmConf, rosaConf);
    configurator_.runConfigure();
    EXPECT_FALSE(fs::exists(kWrapper));
    EXPECT_EQ(Ini::getValue(iniOf(kLightDmConf), "Seat:*", "session-wrapper"), "/usr/local/bin/my-wrapper");
    configurator_.runUnconfigure();
    EXPECT_EQ(iniOf(kLightDmConf), Ini::parse(rosaConf));
}

TEST_F(LightDmConfigurator, EmptyHostnameGetsTheCurrentNameFirst)
{
    // A file of blanks counts as one without a name, though it is not zero bytes long.
    writeText("/etc/hostname", " \n");
    ::chmod("/etc/hostname", 0644);
    configurator_.runConfigure();
    // The output of hostname ends in a line feed, which also ends the logged call, so nothing
    // needs to be added.
    EXPECT_EQ(hostnamectlCalls(), "set-hostname " + run({"hostname"}).output);
    EXPECT_EQ(readText("/etc/hostname"), run({"hostname"}).output);
    // The static name set on the way is undone with the rest.
    configurator_.runUnconfigure();
    EXPECT_EQ(readText("/etc/hostname"), " \n");
    EXPECT_EQ(modeOf("/etc/hostname"), 0644u);
}

struct HostCheckCase {
    const char* name;
    // It runs after SetUp(), on a host that is otherwise ready, so that the one missing thing is
    // what stops configure.
    void (*breakHost)();
    const char* error;
    // This is the complete text expected on the error stream; an empty one means that configure
    // must print nothing there.
    const char* warning;
};

class LightDmHostCheck : public LightDmConfigurator, public ::testing::WithParamInterface<HostCheckCase> {};

TEST_P(LightDmHostCheck, FailsBeforeAnythingChanges)
{
    GetParam().breakHost();
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    try {
        configurator_.runConfigure();
        FAIL() << "configure succeeded";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().error);
    }
    EXPECT_EQ(errors.finish(), GetParam().warning);
    // The files and both call logs are checked because the host checks have to finish before the
    // first change: this run has no rollback to repair a half-made one.
    EXPECT_EQ(readText(kLightDmConf), packagedLightDmConf());
    EXPECT_FALSE(fs::exists(kBackup));
    EXPECT_FALSE(fs::exists(kDropIn));
    EXPECT_EQ(systemctlCalls(), "");
    EXPECT_EQ(hostnamectlCalls(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LightDmHostCheck,
    ::testing::Values(
        HostCheckCase{"NoDesktopSession", [] { fs::remove_all("/usr/share/xsessions"); },
                      "Could not find user session",
                      "Warning: Can't find any desktop environment to configure lightdm.\n"},
        HostCheckCase{"NoHostnameFile", [] { fs::remove("/etc/hostname"); },
                      "Can't open \"/etc/hostname\" file to read: No such file or directory", ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Removing the X sessions alone makes configure fail, as the NoDesktopSession case shows; one
// Wayland entry is enough to let it run to its last systemctl call.
TEST_F(LightDmConfigurator, WaylandSessionAloneIsEnough)
{
    fs::remove_all("/usr/share/xsessions");
    writeText("/usr/share/wayland-sessions/test.desktop", KestrixTest::kXSessionEntry);
    configurator_.runConfigure();
    EXPECT_EQ(systemctlCalls(), kSwitchCalls);
}

} // namespace
} // namespace Kestrix
