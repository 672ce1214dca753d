// configure and reconfigure run as kestrix-cli on the sandbox's host: the
// record and what the configurators set up, the refusals, the rollback that
// leaves the host as it was, the CA certificate files a domain host accepts,
// and reconfigure's changes, refusals and way back to the old set-up.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CommandHost.h"
#include "FileModes.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::CliRun;
using KestrixTest::kAutostartEntry;
using KestrixTest::modeOf;
using KestrixTest::readText;
using KestrixTest::run;
using KestrixTest::runCli;
using KestrixTest::systemctlCalls;
using KestrixTest::withoutColours;
using KestrixTest::writeText;

const std::string kDataDir = KESTRIX_CLI_TEST_DATA;
const std::string kSwitchCalls = "show -pId display-manager\ndisable display-manager\nenable lightdm\n";

nlohmann::json storedRecord()
{
    std::string text = readText(kGlobalConfigPath);
    EXPECT_EQ(text.rfind(kGeneratedFileBannerSlashes, 0), 0u) << text;
    return nlohmann::json::parse(text.substr(kGeneratedFileBannerSlashes.size()));
}

class ConfigureCommand : public KestrixTest::CommandHost {};

TEST_F(ConfigureCommand, LocalHostWithTheSystemsScreens)
{
    const std::string lightDmConf = readText("/etc/lightdm/lightdm.conf");
    const CliRun result = runCli({"configure", "--local", "--use-system-gui", "yes"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Application was configured successfully\n");
    EXPECT_EQ(withoutColours(result.err), "Warning: No PKCS libraries found. Connected devices won't be shown.\n");

    const nlohmann::json record = storedRecord();
    EXPECT_EQ(record.size(), 2u) << record;
    EXPECT_EQ(record["system_gui"], true);
    EXPECT_EQ(record["host_id"].get<std::string>().size(), Utils::generateHostId().size());
    EXPECT_EQ(modeOf(kGlobalConfigPath), 0444u);
    EXPECT_FALSE(fs::exists(kCaCertificatesPath));
    // The host has no registered accounts yet, and says so.
    EXPECT_EQ(readText(kLocalAuthDescPath), kGeneratedFileBannerSlashes + "[]");

    EXPECT_TRUE(pamStacksUseTheSuite());
    EXPECT_TRUE(fs::exists("/etc/pam.d/kestrix-local-passwd"));
    EXPECT_TRUE(fs::exists(kAutostartEntry));
    // The display manager is left alone.
    EXPECT_EQ(readText("/etc/lightdm/lightdm.conf"), lightDmConf);
    EXPECT_EQ(systemctlCalls(), "");

    const std::string stored = readText(kGlobalConfigPath);
    const CliRun again = runCli({"configure", "--local", "--use-system-gui", "yes"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(withoutColours(again.err), "Error: Application has already been configured.\nTo change the "
                                         "configuration, run the reconfigure command\n");
    EXPECT_EQ(readText(kGlobalConfigPath), stored);
}

TEST_F(ConfigureCommand, LocalHostWithLightDmAndBackAgain)
{
    configure({"--local"});
    EXPECT_EQ(Ini::getValue(KestrixTest::iniOf("/etc/lightdm/lightdm.conf"), "Seat:*", "greeter-session"),
              "lightdm-kestrix-greeter");
    EXPECT_EQ(systemctlCalls(), kSwitchCalls);
    EXPECT_EQ(storedRecord()["original_greeter"], "gdm3.service");
    EXPECT_EQ(storedRecord()["system_gui"], false);

    const CliRun result = runCli({"unconfigure"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Application was unconfigured successfully. Environment was restored.\n");
    EXPECT_EQ(KestrixTest::iniOf("/etc/lightdm/lightdm.conf"), Ini::parse(KestrixTest::packagedLightDmConf()));
    EXPECT_EQ(systemctlCalls(), kSwitchCalls + "disable lightdm\nenable gdm3.service\n");
    EXPECT_FALSE(fs::exists(kConfigDir));
    EXPECT_FALSE(fs::exists(kAutostartEntry));
    EXPECT_FALSE(pamStacksUseTheSuite());
}

TEST_F(ConfigureCommand, NoDisplayManagerRollsTheHostBack)
{
    fs::rename("/usr/sbin/lightdm", "/usr/sbin/lightdm.away");
    const CliRun result = runCli({"configure", "--local"});
    fs::rename("/usr/sbin/lightdm.away", "/usr/sbin/lightdm");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(withoutColours(result.err)
                  .find("Error: No 'lightdm' package found. Try configure with the flag --use-system-gui\n"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(fs::exists(kConfigDir));
    EXPECT_FALSE(fs::exists(kAutostartEntry));
    expectPamStacksAsBefore();
}

// The rollback takes back what this run wrote, not the directory whole: an
// administrator's gui.conf and earlier account records stay as they were.
TEST_F(ConfigureCommand, AFailedConfigureKeepsTheFilesItDidNotWrite)
{
    const fs::path guiConf = fs::path(kConfigDir) / "gui.conf";
    writeText(guiConf, "[General]\ntheme=dark\n");
    ::chmod(guiConf.c_str(), 0640);
    saveLocalUsers({{"alice", AuthType::Passwd}});
    const std::string records = readText(kLocalAuthDescPath);

    fs::rename("/usr/sbin/lightdm", "/usr/sbin/lightdm.away");
    const CliRun result = runCli({"configure", "--local"});
    fs::rename("/usr/sbin/lightdm.away", "/usr/sbin/lightdm");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(readText(guiConf), "[General]\ntheme=dark\n");
    EXPECT_EQ(modeOf(guiConf), 0640u);
    EXPECT_EQ(readText(kLocalAuthDescPath), records);
    EXPECT_FALSE(fs::exists(kGlobalConfigPath));
    EXPECT_FALSE(fs::exists(kAutostartEntry));
    expectPamStacksAsBefore();
}

// fly-dm wins over LightDM; with the system's own screens its files and
// fly-wm's themerc are never touched, unconfigure included.
TEST_F(ConfigureCommand, FlyDmHostWithTheSuitesAndTheSystemsScreens)
{
    const std::string flyDmrc = "[X-*-Greeter]\nTheme=/usr/share/fly-dm/themes/astra\n";
    const std::string themerc = "[Variables]\nScreenSaver=/usr/bin/fly-lock\n";
    makeFlyHost(flyDmrc, themerc);
    const std::string lightDmConf = readText("/etc/lightdm/lightdm.conf");

    configure({"--local"});
    EXPECT_EQ(Ini::getValue(KestrixTest::iniOf(KestrixTest::kFlyDmrcPath), "X-*-Greeter", "PluginsLogin"), "kestrix");
    EXPECT_TRUE(fs::is_directory("/usr/share/fly-dm/themes/kestrix"));
    EXPECT_EQ(readText("/etc/lightdm/lightdm.conf"), lightDmConf);
    EXPECT_EQ(systemctlCalls(), "");
    ASSERT_EQ(runCli({"unconfigure", "--silent"}).status, 0);
    EXPECT_EQ(KestrixTest::iniOf(KestrixTest::kFlyDmrcPath), Ini::parse(flyDmrc));

    makeFlyHost(flyDmrc, themerc);
    configure({"--local", "--use-system-gui", "yes"});
    ASSERT_EQ(runCli({"unconfigure", "--silent"}).status, 0);
    EXPECT_EQ(readText(KestrixTest::kFlyDmrcPath), flyDmrc);
    EXPECT_EQ(readText(KestrixTest::kThemercPath), themerc);
    EXPECT_FALSE(fs::exists(KestrixTest::kThemercPath + ".kestrix_backup"));
}

struct CaFileCase {
    const char* name;
    void (*makeFile)(const fs::path& path);
    const char* error; // empty: accepted
};

class ConfigureCaFile : public ConfigureCommand, public ::testing::WithParamInterface<CaFileCase> {};

TEST_P(ConfigureCaFile, DomainHostTakesCertificatesFromFilesOnly)
{
    const KestrixTest::TempDir directory;
    const fs::path path = directory.path() / "ca";
    GetParam().makeFile(path);
    const CliRun result =
        runCli({"configure", "--domain", "ipa", "--ca-cert", path.string(), "--use-system-gui", "yes"});
    if (std::string(GetParam().error).empty()) {
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(run({"openssl", "x509", "-in", kCaCertificatesPath, "-noout", "-fingerprint"}).output,
                  run({"openssl", "x509", "-in", kDataDir + "/rsa.pem", "-noout", "-fingerprint"}).output);
        EXPECT_EQ(storedRecord()["domain_type"], "ipa");
        EXPECT_TRUE(fs::exists(DomainPaths::kSssdDropIn));
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(withoutColours(result.err), std::string("Error: ") + GetParam().error + "\n");
        EXPECT_FALSE(fs::exists(kConfigDir));
        EXPECT_FALSE(fs::exists(DomainPaths::kSssdDropIn));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigureCaFile,
    ::testing::Values(
        CaFileCase{"Pem", [](const fs::path& path) { fs::copy_file(kDataDir + "/rsa.pem", path); }, ""},
        CaFileCase{"Der",
                   [](const fs::path& path) {
                       run({"openssl", "x509", "-in", kDataDir + "/rsa.pem", "-outform", "DER", "-out",
                            path.string()});
                   },
                   ""},
        CaFileCase{"Link", [](const fs::path& path) { fs::create_symlink(kDataDir + "/rsa.pem", path); }, ""},
        CaFileCase{"Directory", [](const fs::path& path) { fs::create_directory(path); },
                   "Invalid path to CA certificates"},
        CaFileCase{"Missing", [](const fs::path&) {}, "Invalid path to CA certificates"},
        CaFileCase{"NoCertificate", [](const fs::path& path) { writeText(path, "not a certificate\n"); },
                   "Couldn't read the specified CA certificates"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

class ReconfigureCommand : public ConfigureCommand {};

TEST_F(ReconfigureCommand, WithoutOptionsTheStoredSetUpComesBack)
{
    configure({"--local", "--use-system-gui", "yes"});
    const std::string stored = readText(kGlobalConfigPath);
    fs::remove(kAutostartEntry);

    const CliRun result = runCli({"reconfigure"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Application configuration was restored from the configuration file\n");
    EXPECT_TRUE(fs::exists(kAutostartEntry));
    EXPECT_EQ(readText(kGlobalConfigPath), stored);
}

TEST_F(ReconfigureCommand, UnchangedRecordIsRefusedBeforeAnythingIsTouched)
{
    configure({"--local", "--use-system-gui", "yes"});
    const std::string stored = readText(kGlobalConfigPath);
    fs::remove(kAutostartEntry);

    const CliRun result = runCli({"reconfigure", "--use-system-gui", "YES"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(withoutColours(result.err),
              "Error: Application parameters have not been changed. Application was not reconfigured\n");
    EXPECT_EQ(readText(kGlobalConfigPath), stored);
    EXPECT_FALSE(fs::exists(kAutostartEntry));
}

TEST_F(ReconfigureCommand, LocalOnADomainHostDropsTheCaCertificates)
{
    configure({"--domain", "ipa", "--ca-cert", kDataDir + "/rsa.pem", "--use-system-gui", "yes"});
    ASSERT_TRUE(fs::exists(kCaCertificatesPath));

    const CliRun result = runCli({"reconfigure", "--local"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "Application was reconfigured successfully\n");
    EXPECT_FALSE(fs::exists(kCaCertificatesPath));
    EXPECT_FALSE(storedRecord().contains("domain_type"));
    EXPECT_FALSE(fs::exists(DomainPaths::kSssdDropIn));
}

TEST_F(ReconfigureCommand, FailingNewSetUpBringsTheOldOneBack)
{
    configure({"--local", "--use-system-gui", "yes"});
    KestrixTest::failSystemctlCall("enable lightdm");

    const CliRun result = runCli({"reconfigure", "--use-system-gui", "no"});
    EXPECT_EQ(result.status, 1);
    const std::string errors = withoutColours(result.err);
    // The last line says what the host is left with.
    EXPECT_EQ(errors.substr(errors.rfind("Error: ")), "Error: Can't enable lightdm greeter\nThe host was not "
                                                      "reconfigured: its previous configuration is in force again\n");
    // The old record is in force again, LightDM taken back and gdm3 enabled.
    EXPECT_EQ(storedRecord()["system_gui"], true);
    EXPECT_EQ(KestrixTest::iniOf("/etc/lightdm/lightdm.conf"), Ini::parse(KestrixTest::packagedLightDmConf()));
    EXPECT_NE(systemctlCalls().find("disable lightdm\nenable gdm3.service\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(kAutostartEntry));
    EXPECT_TRUE(pamStacksUseTheSuite());
}

// The rollback of the new set-up undoes what the new record set up, not
// what the record read at the start of the command says.
TEST_F(ReconfigureCommand, FailingNewDomainSetUpLeavesNoDomainFilesBehind)
{
    configure({"--local", "--use-system-gui", "yes"});
    KestrixTest::failSystemctlCall("enable lightdm");

    const CliRun result = runCli({"reconfigure", "--domain", "ipa", "--ca-cert", kDataDir + "/rsa.pem",
                                  "--use-system-gui", "no"});
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(fs::exists(DomainPaths::kSssdDropIn));
    EXPECT_FALSE(fs::exists(DomainPaths::kKrb5Settings));
    EXPECT_EQ(readText(DomainPaths::kKrb5Config), KestrixTest::kOneRealmKrb5Config);
    EXPECT_FALSE(storedRecord().contains("domain_type"));
    EXPECT_TRUE(fs::exists(kAutostartEntry));
}

TEST_F(ReconfigureCommand, CorruptLocalRecordsGoButACopyStays)
{
    configure({"--local", "--use-system-gui", "yes"});
    writeText(kLocalAuthDescPath, "[{\"login\": ");

    const CliRun result = runCli({"reconfigure"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(withoutColours(result.err)
                  .find("Couldn't parse the local account records on the PC\nThe list of local account records "
                        "is corrupted and will be removed\n"),
              std::string::npos)
        << result.err;
    // An empty list in their place: a missing file would refuse every logon.
    EXPECT_TRUE(loadLocalUsers().empty());
    EXPECT_EQ(readText("/etc/kestrix/localAuthDesc.kestrix_backup"), "[{\"login\": ");
}

// A failure to read that says nothing about the records' content deletes
// nothing.
TEST_F(ReconfigureCommand, UnreadableLocalRecordsStopTheCommandWithNothingDeleted)
{
    configure({"--local", "--use-system-gui", "yes"});
    fs::remove(kLocalAuthDescPath);
    fs::create_symlink(kLocalAuthDescPath, kLocalAuthDescPath);
    fs::remove(kAutostartEntry);

    const CliRun result = runCli({"reconfigure"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(withoutColours(result.err).rfind("Error: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("corrupted"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::is_symlink(kLocalAuthDescPath));
    EXPECT_FALSE(fs::exists("/etc/kestrix/localAuthDesc.kestrix_backup"));
    EXPECT_FALSE(fs::exists(kAutostartEntry));
}

} // namespace
} // namespace Kestrix
