// collect-log of the real kestrix-cli in the sandbox: the archive in each
// format with the host report, the CRL files sssd names and the host's
// files, secrets left behind, the checks of the output path, the archive's
// mode and no temporary directory left.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CliRun.h"
#include "ReportFixture.h"
#include "commands/utils/LogCollection.h"
#include "core/KestrixException.h"
#include "token/Application.h"

namespace KestrixTest {
namespace {

namespace fs = std::filesystem;

class CollectLog : public ReportHost {
protected:
    void TearDown() override
    {
        if (insideSandbox()) {
            for (const char* path : {"/etc/sssd", "/etc/krb5.conf", "/etc/krb5.keytab", "/etc/pki", "/var/log/syslog"}) {
                fs::remove_all(path);
            }
        }
        ReportHost::TearDown();
    }

    // sssd naming two CRL files of one file name and holding a bind
    // password; a Kerberos keytab and configuration; private keys beside
    // certificates; a syslog that is a file.
    static void writeHostFiles()
    {
        Utils::writeFile("/etc/sssd/sssd.conf",
                         "[sssd]\nservices = nss, pam\n"
                         "certificate_verification = ocsp_dgst=sha1, crl_file=/etc/sssd/ca.crl, "
                         "crl_file = /etc/sssd/other/ca.crl\n"
                         "[domain/example.com]\nldap_default_authtok_type = password\n"
                         "ldap_default_authtok = Bind-Secret-1\n");
        Utils::writeFile("/etc/sssd/ca.crl", "first crl\n");
        Utils::writeFile("/etc/sssd/other/ca.crl", "second crl\n");
        Utils::writeFile("/etc/krb5.conf", "[libdefaults]\n default_realm = EXAMPLE.COM\n");
        Utils::writeFile("/etc/krb5.keytab", std::string("\x05\x02\x00\x00\x00\x30", 6) + "principal key");
        Utils::writeFile("/etc/pki/tls/certs/ca.pem", Utils::readFile(reportData("rsa.pem")));
        Utils::writeFile("/etc/pki/tls/private/host.pem", "-----BEGIN PRIVATE KEY-----\nMII=\n");
        Utils::writeFile("/etc/pki/tls/misc/host-key.pem", "-----BEGIN RSA PRIVATE KEY-----\nMII=\n");
        Utils::writeFile("/var/log/syslog", "a syslog file\n");
    }

    static std::vector<std::string> leftTemporaryDirectories()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
            if (entry.path().filename().string().starts_with("kestrix_log-")) {
                names.push_back(entry.path().string());
            }
        }
        return names;
    }
};

std::vector<std::string> members(const fs::path& archive)
{
    const bool zip = archive.extension() == ".zip";
    const ShellResult listed = zip ? run({"unzip", "-Z1", archive.string()}) : run({"tar", "-tf", archive.string()});
    std::vector<std::string> names;
    std::string line;
    for (const char c : listed.output) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // Both lists without the "./" tar puts before every member.
        names.push_back(line.starts_with("./") ? line.substr(2) : line);
        line.clear();
    }
    return names;
}

bool holds(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(CollectLog, ArchivesInEachFormatHoldTheCollectionAndLeaveSecretsBehind)
{
    installWholeHost();
    writeHostFiles();
    // Blanks and quotes reach the archiver as they are: no shell reads them.
    const fs::path directory = state_.path() / "a b'c\"d";
    fs::create_directories(directory);
    for (const char* extension : {".zip", ".tar.xz", ".tar.gz", ".tar.bz2"}) {
        SCOPED_TRACE(extension);
        const fs::path archive = directory / (std::string("log") + extension);
        const CliRun result = runCli({"collect-log", "-o", archive.string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "Log collected successfully\n");
        EXPECT_EQ(result.err, "Warning: Failed to collect crl file \"/etc/sssd/other/ca.crl\"\n");

        struct stat status {};
        ASSERT_EQ(::stat(archive.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0660u);

        const std::vector<std::string> names = members(archive);
        for (const char* name : {"state_info.txt", "os_info.txt", "etc/pam.d/", "crl/ca.crl", "etc/kestrix/kestrix.conf",
                                 "etc/sssd/sssd.conf", "etc/krb5.conf", "etc/pki/tls/certs/ca.pem",
                                 "installed_deb_packages.txt"}) {
            EXPECT_TRUE(holds(names, name)) << name;
        }
        // No rpm on this host, so no list of its packages.
        for (const char* name : {"installed_rpm_packages.txt", "var/log/syslog", "etc/krb5.keytab", "etc/pki/tls/private/",
                                 "etc/pki/tls/private/host.pem", "etc/pki/tls/misc/host-key.pem"}) {
            EXPECT_FALSE(holds(names, name)) << name;
        }
        EXPECT_TRUE(leftTemporaryDirectories().empty());
    }

    // What the tar.gz holds: the full report, the first CRL and sssd's
    // configuration without its password.
    const fs::path unpacked = state_.path() / "unpacked";
    fs::create_directories(unpacked);
    ASSERT_EQ(KestrixTest::run({"tar", "-xzf", (directory / "log.tar.gz").string(), "-C", unpacked.string()}).status, 0);
    EXPECT_EQ(Utils::readFile(unpacked / "state_info.txt"), Utils::readFile(reportData("state_info.txt")));
    EXPECT_EQ(Utils::readFile(unpacked / "crl/ca.crl"), "first crl\n");
    const std::string sssd = Utils::readFile(unpacked / "etc/sssd/sssd.conf");
    EXPECT_NE(sssd.find("ldap_default_authtok = <removed>\n"), std::string::npos) << sssd;
    EXPECT_NE(sssd.find("ldap_default_authtok_type = password\n"), std::string::npos) << sssd;
    EXPECT_EQ(sssd.find("Bind-Secret-1"), std::string::npos);
    EXPECT_NE(Utils::readFile(unpacked / "os_info.txt").find("Linux"), std::string::npos);
}

TEST_F(CollectLog, ARelativePathLandsInTheCurrentDirectory)
{
    const fs::path previous = fs::current_path();
    fs::current_path(state_.path());
    const CliRun result = runCli({"collect-log", "-o", "relative.tar.gz"});
    fs::current_path(previous);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(holds(members(state_.path() / "relative.tar.gz"), "state_info.txt"));
    EXPECT_EQ(KestrixTest::run({"gzip", "-t", (state_.path() / "relative.tar.gz").string()}).status, 0);
}

TEST_F(CollectLog, AFailedArchiveIsAnErrorAndLeavesNoTemporaryDirectory)
{
    const CliRun result = runCli({"collect-log", "-o", (state_.path() / "missing/log.tar.xz").string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Error: Failed to create archive via tar\n"), std::string::npos) << result.err;
    EXPECT_TRUE(leftTemporaryDirectories().empty());
}

// The archive step sets its own mask and gives the caller's back, after a
// failure too.
TEST_F(CollectLog, TheCallersFileCreationMaskStays)
{
    const TempDir collected;
    const mode_t before = ::umask(022);
    Kestrix::collectLogs(collected.path(), (state_.path() / "mask.tar.gz").string());
    EXPECT_EQ(::umask(022), 022u);
    struct stat status {};
    ASSERT_EQ(::stat((state_.path() / "mask.tar.gz").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0660u);
    const TempDir again;
    EXPECT_THROW(Kestrix::collectLogs(again.path(), (state_.path() / "missing/mask.tar.gz").string()),
                 Kestrix::FileIOError);
    EXPECT_EQ(::umask(before), 022u);
    Kestrix::Application::destroy();
}

TEST_F(CollectLog, TheOutputPathIsCheckedBeforeAnythingIsCollected)
{
    const std::string unsupported =
        "Error: Unsupported archive extension.\nCheck if the appropriate compression utilities are installed.\n"
        "Supported extensions: ";
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"collect-log"}, "Error: No filename was provided for option --output\n"},
        {{"collect-log", "-o", "log"}, "Error: Archive extension is required\n"},
        {{"collect-log", "-o", "dir/.zip"}, "Error: Archive extension is required\n"},
        {{"collect-log", "-o", "log.xz"}, unsupported + ".zip, .tar.xz, .tar.gz, .tar.bz2.\n"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.arguments.back());
        const CliRun result = runCli(testCase.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, testCase.error);
    }

    // A host without zip: the tools found on a PATH that lacks it.
    const fs::path tools = state_.path() / "bin";
    fs::create_directories(tools);
    for (const char* tool : {"sh", "tar", "xz", "gzip", "bzip2", "uname", "dpkg"}) {
        fs::create_symlink(*Utils::findExecutable(tool), tools / tool);
    }
    const std::string path = ::getenv("PATH");
    ::setenv("PATH", tools.c_str(), 1);
    const CliRun noZip = runCli({"collect-log", "-o", (state_.path() / "log.zip").string()});
    const CliRun xz = runCli({"collect-log", "-o", (state_.path() / "log.tar.xz").string()});
    ::setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(noZip.status, 1);
    EXPECT_EQ(noZip.err, unsupported + ".tar.xz, .tar.gz, .tar.bz2.\n");
    EXPECT_EQ(xz.status, 0) << xz.err;
}

} // namespace
} // namespace KestrixTest
