// kestrix-cli configure for an IPA-like domain on a host joined to the test
// domain: the running sssd takes the suite's drop-in and Kerberos include
// after its restart, and unconfigure leaves sssd's and Kerberos' files as
// they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "SandboxSystem.h"
#include "Shell.h"
#include "TestDomain.h"

namespace fs = std::filesystem;

namespace KestrixTest {
namespace {

// Every file under the directories with its content.
std::map<std::string, std::string> filesUnder(const std::vector<fs::path>& roots)
{
    std::map<std::string, std::string> files;
    for (const auto& root : roots) {
        if (fs::is_regular_file(root)) {
            files[root.string()] = readText(root);
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                files[entry.path().string()] = readText(entry.path());
            }
        }
    }
    return files;
}

const std::vector<fs::path> kSssdAndKerberosFiles = {"/etc/sssd", "/etc/krb5.conf", "/usr/share/p11-kit/modules"};

TEST(DomainConfigure, RunningSssdTakesTheSuiteFilesAndUnconfigureRestoresThem)
{
    KESTRIX_REQUIRE_SANDBOX();
    TestDomain& domain = TestDomain::get();
    const auto before = filesUnder(kSssdAndKerberosFiles);

    const ShellResult configure = run({"kestrix-cli", "configure", "--domain", "ipa", "--ca-cert",
                                       domain.caCertificate().string(), "--use-system-gui", "yes"});
    ASSERT_EQ(configure.status, 0) << configure.output;
    EXPECT_TRUE(fs::exists("/etc/sssd/conf.d/50-kestrix.conf"));
    EXPECT_TRUE(fs::exists("/etc/krb5-kestrix.conf"));
    EXPECT_TRUE(fs::exists("/usr/share/p11-kit/modules/kestrix.module"));

    const ShellResult check = shell("sssctl config-check 2>&1");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(check.output.find("Issues identified by validators: 0"), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("/etc/sssd/conf.d/50-kestrix.conf"), std::string::npos) << check.output;

    // sssd was restarted with the drop-in: names are fully qualified now,
    // and the domain answers from the directory.
    EXPECT_EQ(shell("systemctl is-active sssd").status, 0);
    EXPECT_EQ(shell("getent passwd alice@kestrix.test").output,
              "alice@kestrix.test:*:20001:20000:Alice Tester:/home/alice:/bin/sh\n");
    EXPECT_EQ(shell("getent passwd alice@KESTRIX.TEST").status, 0);
    EXPECT_NE(shell("getent passwd alice").status, 0);
    const ShellResult unconfigure = shell("kestrix-cli unconfigure --silent </dev/null 2>&1");
    ASSERT_EQ(unconfigure.status, 0) << unconfigure.output;
    EXPECT_EQ(filesUnder(kSssdAndKerberosFiles), before);
    EXPECT_FALSE(fs::exists("/etc/krb5-kestrix.conf"));
    // sssd is back on the host's own configuration.
    EXPECT_EQ(shell("systemctl is-active sssd").status, 0);
    EXPECT_EQ(shell("getent passwd alice").output, "alice:*:20001:20000:Alice Tester:/home/alice:/bin/sh\n");
}

} // namespace
} // namespace KestrixTest
