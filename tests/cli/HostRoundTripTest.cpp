// The host left as it was: on each stack manager and display manager of
// the sandbox (Debian's real pam-auth-update and LightDM; the stand-ins of
// authselect, control and fly-dm) configure and then unconfigure give back
// every file of the places they touch byte for byte with owner and mode; a
// configure that fails at any step (a configurator's command, a full disk
// at a place it writes) leaves the host byte for byte as before, the
// administrator's own files under /etc/kestrix included; and an unconfigure
// whose undo step fails says so, exits 1 and keeps what a retry needs.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandHost.h"
#include "FullDirectory.h"
#include "HostSnapshot.h"
#include "TempDir.h"
#include "core/Constants.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::CliRun;
using KestrixTest::FullDirectory;
using KestrixTest::HostSnapshot;
using KestrixTest::readText;
using KestrixTest::runCli;
using KestrixTest::withoutColours;
using KestrixTest::writeText;

// Runs the command line program against six kinds of host and compares snapshots of the host
// around each run. A HostCase drives everything: SetUp builds the host from it, configureOptions
// derives the arguments, and the fault helpers pick what to break. Some faults last as long as a
// returned object, others are files that stay until clearFaults removes them. Each snapshot that a
// failing run is measured against is taken after the fault is in place, so the fault itself never
// counts as a difference.
const fs::path kAuthselectState = "/var/lib/authselect-standin";
const fs::path kControlState = "/var/lib/control-standin";

// fly-dm's files as an administrator leaves them: comments, blank lines,
// keys in their own order, a duplicate.
const std::string kFlyDmrc = "# fly-dm settings\n"
                             "[General]\n"
                             "ConfigVersion=2.3\n"
                             "\n"
                             "[X-*-Greeter]\n"
                             "; the host's theme\n"
                             "Theme = /usr/share/fly-dm/themes/astra\n"
                             "UserList=false\n"
                             "GUIStyle=Fly\n"
                             "UserList=false\n";
const std::string kThemerc = "[Variables]\n"
                             "# lock after five minutes\n"
                             "ScreenSaverDelay=300\n"
                             "LockerOnDPMS=true\n";

enum class StackManager { PamAuthUpdate, Authselect, Control };
// SystemGui adds an option to configure and FlyDm adds files in SetUp; LightDm needs neither here.
enum class Display { SystemGui, LightDm, FlyDm };

struct HostCase {
    const char* name;
    StackManager stacks;
    Display display;
    // False unless a row says otherwise, so rows with three values configure with --local.
    bool domain = false;
};

class HostRoundTrip : public KestrixTest::CommandHost, public ::testing::WithParamInterface<HostCase> {
protected:
    void SetUp() override
    {
        CommandHost::SetUp();
        // A skip in the base class only returns from the base SetUp. Without this check the code
        // below would go on replacing system programs and directories.
        if (IsSkipped()) {
            return;
        }
        // As Debian ships it.
        fs::create_directories("/etc/xdg/autostart");
        switch (GetParam().stacks) {
        case StackManager::PamAuthUpdate:
            break;
        case StackManager::Authselect:
            hidden_.emplace_back(std::make_unique<KestrixTest::HiddenProgram>("/usr/sbin/pam-auth-update"));
            KestrixTest::installFile(fs::path(KESTRIX_STANDINS) / "authselect", "/usr/sbin/authselect", 0755);
            // A selection or a fail file left by an earlier test would change how this one runs,
            // so the state starts empty.
            fs::remove_all(kAuthselectState);
            fs::remove_all("/usr/share/authselect");
            // The copy below creates only the last level of its target, so the parent directory
            // has to exist first.
            fs::create_directories("/usr/share/authselect/default");
            fs::create_directories("/usr/share/authselect/vendor");
            fs::copy(KESTRIX_AUTHSELECT_BASE, "/usr/share/authselect/default/sssd");
            // The undo fault in failStackManagerUndo names this same selection; change the two
            // together.
            writeText(kAuthselectState / "current", "sssd with-mkhomedir\n");
            break;
        case StackManager::Control:
            hidden_.emplace_back(std::make_unique<KestrixTest::HiddenProgram>("/usr/sbin/pam-auth-update"));
            KestrixTest::installFile(fs::path(KESTRIX_STANDINS) / "control", "/usr/sbin/control", 0755);
            fs::remove_all(kControlState);
            // The undo fault for control repeats this value, so both have to stay equal.
            writeText(kControlState / "system-auth", "local\n");
            break;
        }
        if (GetParam().display == Display::FlyDm) {
            makeFlyHost(kFlyDmrc, kThemerc);
        }
    }

    void TearDown() override
    {
        // Destroying these objects ends the hiding of pam-auth-update, before the base class tears
        // down the rest.
        hidden_.clear();
        fs::remove("/usr/sbin/authselect");
        fs::remove("/usr/sbin/control");
        CommandHost::TearDown();
    }

    // AuthselectLightDm gives "configure --local"; PamAuthUpdateIpaDomain gives "configure
    // --domain ipa --ca-cert .../rsa.pem --use-system-gui yes".
    std::vector<std::string> configureOptions() const
    {
        std::vector<std::string> options = {"configure"};
        if (GetParam().domain) {
            options.insert(options.end(),
                           {"--domain", "ipa", "--ca-cert", std::string(KESTRIX_CLI_TEST_DATA) + "/rsa.pem"});
        } else {
            options.emplace_back("--local");
        }
        if (GetParam().display == Display::SystemGui) {
            options.insert(options.end(), {"--use-system-gui", "yes"});
        }
        return options;
    }

    // The administrator's own files that a failed configure must not take.
    static void writeAdministratorsFiles()
    {
        // Under the usual umask a new file gets 0644, so with 0640 set below, a file that was
        // deleted and written again shows up in the snapshot even if its text is right.
        writeText(fs::path(kConfigDir) / "gui.conf", "[General]\ntheme=dark\n");
        ::chmod((fs::path(kConfigDir) / "gui.conf").c_str(), 0640);
    }

    void expectSame(const HostSnapshot& before, const std::string& what) const
    {
        // The second snapshot is taken at the moment of the call, so call this after the run and
        // while the fault is still in place.
        const std::string differences = HostSnapshot::differences(before, HostSnapshot());
        EXPECT_EQ(differences, "") << what;
    }

    // The stack manager's first command made to fail.
    std::unique_ptr<KestrixTest::ReplacedProgram> failStackManager() const
    {
        switch (GetParam().stacks) {
        case StackManager::PamAuthUpdate:
            // Only the enabling run fails; the removal runs for real.
            return std::make_unique<KestrixTest::ReplacedProgram>(
                "/usr/sbin/pam-auth-update",
                "#!/bin/sh\n[ \"$1\" = --enable ] && exit 1\nexec /usr/sbin/pam-auth-update.kestrix-saved \"$@\"\n");
        case StackManager::Authselect:
            writeText(kAuthselectState / "fail", "current --raw\n");
            break;
        case StackManager::Control:
            writeText(kControlState / "fail", "status\n");
            break;
        }
        return nullptr;
    }

    // An undo step of the stack manager made to fail.
    std::unique_ptr<KestrixTest::ReplacedProgram> failStackManagerUndo() const
    {
        switch (GetParam().stacks) {
        case StackManager::PamAuthUpdate:
            // Calls other than --remove are handed to the saved real program with their arguments
            // unchanged, so only the removal fails.
            return std::make_unique<KestrixTest::ReplacedProgram>(
                "/usr/sbin/pam-auth-update",
                "#!/bin/sh\n[ \"$1\" = --remove ] && exit 1\nexec /usr/sbin/pam-auth-update.kestrix-saved \"$@\"\n");
        case StackManager::Authselect:
            // This is the call that would select again what SetUp wrote into the current file.
            writeText(kAuthselectState / "fail", "select sssd with-mkhomedir --force\n");
            break;
        case StackManager::Control:
            writeText(kControlState / "fail", "local\n");
            break;
        }
        return nullptr;
    }

    static void clearFaults()
    {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test: "fail-enable" would be removed, "unfail" would stay. A replaced pam-auth-update is
        // not handled here; it ends with the object that holds it.
        for (const auto& entry : fs::directory_iterator(KestrixTest::kSystemctlState)) {
            if (entry.path().filename().string().rfind("fail", 0) == 0) {
                fs::remove(entry.path());
            }
        }
        fs::remove(kAuthselectState / "fail");
        fs::remove(kControlState / "fail");
    }

    // Filled for authselect and control, empty for pam-auth-update, and kept until TearDown.
    std::vector<std::unique_ptr<KestrixTest::HiddenProgram>> hidden_;
};

TEST_P(HostRoundTrip, ConfigureThenUnconfigureGivesEveryFileBack)
{
    const HostSnapshot before;
    const CliRun configured = runCli(configureOptions());
    ASSERT_EQ(configured.status, 0) << configured.err;
    // Guards against an empty success: if configure had changed nothing, the comparison after
    // unconfigure would pass without proving anything.
    EXPECT_NE(HostSnapshot::differences(before, HostSnapshot()), "");

    const CliRun unconfigured = runCli({"unconfigure"});
    EXPECT_EQ(unconfigured.status, 0) << unconfigured.err;
    EXPECT_EQ(unconfigured.out, "Application was unconfigured successfully. Environment was restored.\n");
    expectSame(before, unconfigured.err);
}

TEST_P(HostRoundTrip, AFailingFirstCommandOfEachConfiguratorLeavesTheHostAsBefore)
{
    writeAdministratorsFiles();
    struct Step {
        const char* name;
        // One type has to carry both a ReplacedProgram and no object at all. A shared_ptr<void>
        // made from the typed pointer still runs the right destructor, which a plain void pointer
        // could not.
        std::function<std::shared_ptr<void>()> inject;
    };
    std::vector<Step> steps = {
        {"stack manager", [this] { return std::shared_ptr<void>(failStackManager()); }},
    };
    if (GetParam().display == Display::LightDm) {
        steps.push_back({"LightDM", [] {
                             KestrixTest::failSystemctlCall("enable lightdm");
                             return std::shared_ptr<void>();
                         }});
    }
    if (GetParam().display == Display::FlyDm) {
        steps.push_back({"fly-dm", [] {
                             // clearFaults does not bring this file back. That works because
                             // fly-dm is the last step in the list, and makeFlyHost writes the
                             // file again in the next SetUp.
                             fs::remove(KestrixTest::kGreeterPluginPlaceholder);
                             return std::shared_ptr<void>();
                         }});
    }
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        {
            // Held to the end of the inner block, so the fault covers both the run and the
            // comparison.
            const std::shared_ptr<void> fault = step.inject();
            const HostSnapshot before;
            const CliRun run = runCli(configureOptions());
            EXPECT_EQ(run.status, 1) << run.err;
            expectSame(before, run.err);
        }
        clearFaults();
    }
}

TEST_P(HostRoundTrip, AFullDiskAtEachPlaceLeavesTheHostAsBefore)
{
    writeAdministratorsFiles();
    // These three apply to every case, and the conditions below add more: PamAuthUpdateSystemGui
    // tries three places, PamAuthUpdateIpaDomain four and ControlFlyDm five.
    std::vector<fs::path> places = {kConfigDir, "/etc/pam.d", "/etc/xdg/autostart"};
    if (GetParam().domain) {
        places.emplace_back("/etc/sssd");
    }
    if (GetParam().display == Display::LightDm) {
        places.emplace_back("/etc/lightdm");
    }
    if (GetParam().display == Display::FlyDm) {
        places.emplace_back("/etc/X11/fly-dm");
        places.emplace_back("/usr/share/fly-wm/theme.master");
    }
    for (const auto& place : places) {
        SCOPED_TRACE(place.string());
        // pam-auth-update's own removal cannot write into a full /etc/pam.d
        // either: the journal, which only removes there, still gives the
        // host back.
        const FullDirectory full(place);
        // Taken with the full file system already mounted, so its filler file is in both
        // snapshots. The comparison must also come before the unmount, which would uncover the
        // original directory and hide whatever the run left in the mounted one.
        const HostSnapshot before;
        const CliRun run = runCli(configureOptions());
        EXPECT_EQ(run.status, 1) << run.err;
        expectSame(before, run.err);
    }
}

TEST_P(HostRoundTrip, AFailingUndoStepIsReportedAndKeepsWhatARetryNeeds)
{
    const CliRun configured = runCli(configureOptions());
    ASSERT_EQ(configured.status, 0) << configured.err;
    // Kept to show that a failed unconfigure leaves the stored configuration unchanged, byte for
    // byte.
    std::string record = readText(kGlobalConfigPath);
    // The first member is more than a label for the trace: it has to be the word the program
    // prints in its closing error.
    std::vector<std::pair<const char*, std::function<std::shared_ptr<void>()>>> undoFaults = {
        {"Pam", [this] { return std::shared_ptr<void>(failStackManagerUndo()); }}};
    if (GetParam().display == Display::LightDm) {
        undoFaults.emplace_back("GUI", [] {
            // The configure test breaks "enable lightdm"; this breaks the call that enables the
            // other display manager on the way back.
            KestrixTest::failSystemctlCall("enable gdm3.service");
            return std::shared_ptr<void>();
        });
    }
    for (const auto& [name, inject] : undoFaults) {
        SCOPED_TRACE(name);
        {
            const std::shared_ptr<void> fault = inject();
            const CliRun run = runCli({"unconfigure"});
            EXPECT_EQ(run.status, 1) << run.err;
            // The success message must not appear when a step could not be undone.
            EXPECT_EQ(run.out, "");
            const std::string errors = withoutColours(run.err);
            const std::string closing = "Error: The environment was not fully restored: undoing the changes of "
                                        + std::string(name) + " failed (see above). The configuration in "
                                        + kConfigDir + " was kept; run unconfigure again once the cause is fixed\n";
            // Only the end is compared, because the message of the failed step itself comes
            // earlier in the error output.
            EXPECT_TRUE(errors.ends_with(closing)) << errors;
            EXPECT_EQ(readText(kGlobalConfigPath), record);
        }
        // The replaced program went with the block above; this removes the faults kept as files,
        // so the retry runs without any.
        clearFaults();
        // Without the fault a second run finishes the job.
        const CliRun retry = runCli({"unconfigure"});
        EXPECT_EQ(retry.status, 0) << retry.err;
        EXPECT_FALSE(fs::exists(kConfigDir));
        EXPECT_FALSE(pamStacksUseTheSuite());
        // The retry has removed the configuration, so the next fault needs a configured host
        // again; after the last one nothing is left to undo. Both sides are pointers, and
        // comparing them works because name refers to the very element stored in the list.
        if (name != undoFaults.back().first) {
            ASSERT_EQ(runCli(configureOptions()).status, 0);
            // The new configure wrote this file afresh, so the next round must compare with the
            // new text.
            record = readText(kGlobalConfigPath);
        }
    }
}

// The rows are chosen, not every combination: each stack manager and each display appears at least
// once, and only the last row joins a domain. The names become part of the test names, so they
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostRoundTrip,
    ::testing::Values(HostCase{"PamAuthUpdateLightDm", StackManager::PamAuthUpdate, Display::LightDm},
                      HostCase{"PamAuthUpdateFlyDm", StackManager::PamAuthUpdate, Display::FlyDm},
                      HostCase{"PamAuthUpdateSystemGui", StackManager::PamAuthUpdate, Display::SystemGui},
                      HostCase{"AuthselectLightDm", StackManager::Authselect, Display::LightDm},
                      HostCase{"ControlFlyDm", StackManager::Control, Display::FlyDm},
                      HostCase{"PamAuthUpdateIpaDomain", StackManager::PamAuthUpdate, Display::SystemGui, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace Kestrix
