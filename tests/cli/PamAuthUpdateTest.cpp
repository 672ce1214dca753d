// Debian's real pam-auth-update on the sandbox's real /etc/pam.d/common-*
// files, with the suite's profile and pam_kestrix.so installed at their
// system places: the stacks it writes, the runs the configurator makes, the
// pwquality edit, and logons of a real local user through the result.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "Pamtester.h"
#include "SandboxSystem.h"
#include "Shell.h"
#include "TempDir.h"
#include "configurators/PamAuthUpdateConfigurator.h"
#include "configurators/PamConfigInjector.h"
#include "core/GlobalConfig.h"
#include "core/KestrixException.h"
#include "token/LocalUsers.h"

namespace Kestrix::details {
namespace {

namespace fs = std::filesystem;
using KestrixTest::CaptureFd;
using KestrixTest::readText;
using KestrixTest::writeText;

struct PwqualityCase {
    const char* name;
    const char* text;
    const char* expected;
};

class PwqualityEdit : public ::testing::TestWithParam<PwqualityCase> {};

TEST_P(PwqualityEdit, DropsUseAuthtokAfterWhiteSpace)
{
    EXPECT_EQ(withoutUseAuthtok(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PwqualityEdit,
    ::testing::Values(
        PwqualityCase{"Blank", "Password:\n\trequisite pam_pwquality.so retry=3 use_authtok\nX: y\n",
                      "Password:\n\trequisite pam_pwquality.so retry=3\nX: y\n"},
        PwqualityCase{"Tab", "\trequisite\tpam_pwquality.so\tuse_authtok retry=3\n",
                      "\trequisite\tpam_pwquality.so retry=3\n"},
        // The line break goes with the word: the lines join.
        PwqualityCase{"LineBreak", "pam_pwquality.so\nuse_authtok\n", "pam_pwquality.so\n"},
        PwqualityCase{"EveryMatch", "a use_authtok\nb use_authtok\n", "a\nb\n"},
        PwqualityCase{"AtTheStart", "use_authtok retry=3\n", "use_authtok retry=3\n"},
        PwqualityCase{"Absent", "\trequisite pam_pwquality.so retry=3\n", "\trequisite pam_pwquality.so retry=3\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

const char* const kUser = "kxlocal";
const char* const kPassword = "Right-Pass-41";
const char* const kLoginService = "/etc/pam.d/kestrix-test-login";
const char* const kPwquality = "/usr/share/pam-configs/pwquality";
const std::string kStacks[] = {"auth", "account", "password", "session"};

std::map<std::string, std::string> commonStacks()
{
    std::map<std::string, std::string> stacks;
    for (const auto& type : kStacks) {
        stacks[type] = readText("/etc/pam.d/common-" + type);
    }
    return stacks;
}

class PamAuthUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        KestrixTest::installFile(KESTRIX_PAM_MODULE, KESTRIX_PAM_MODULES "/pam_kestrix.so", 0644);
        KestrixTest::installFile(KESTRIX_PAM_PROFILE, "/usr/share/pam-configs/kestrix", 0644);
        ::unsetenv("DEBIAN_FRONTEND");
        // Every run is recorded with the variable the child sees.
        writeText(recorder_, std::string("#!/bin/sh\necho \"$* DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}\" >> ") + log_.string()
                                 + "\nexec /usr/sbin/pam-auth-update \"$@\"\n");
        ::chmod(recorder_.c_str(), 0755);
    }

    std::string runs() const { return fs::exists(log_) ? readText(log_) : std::string(); }

    KestrixTest::TempDir dir_;
    fs::path recorder_ = dir_ / "pam-auth-update";
    fs::path log_ = dir_ / "runs";
    PamAuthUpdateConfigurator configurator_{recorder_.string()};
};

TEST_F(PamAuthUpdate, EnablesTheProfileInTheFourStacksAndRemovesIt)
{
    const auto before = commonStacks();
    configurator_.configureWithRollback();
    const auto once = commonStacks();
    for (const auto& type : kStacks) {
        EXPECT_NE(once.at(type).find("pam_kestrix.so"), std::string::npos) << type;
    }
    // The suite's lines come before the host's own password module.
    for (const auto& type : {"auth", "account", "password"}) {
        EXPECT_LT(once.at(type).find("pam_kestrix.so"), once.at(type).find("pam_unix.so")) << type;
    }

    configurator_.configureWithRollback();
    EXPECT_EQ(commonStacks(), once);
    const std::string remove = "--remove kestrix --force DEBIAN_FRONTEND=noninteractive\n";
    const std::string enable = "--enable kestrix --force DEBIAN_FRONTEND=noninteractive\n";
    EXPECT_EQ(runs(), remove + enable + remove + enable);

    configurator_.guardedUnconfigure();
    EXPECT_EQ(commonStacks(), before);
}

TEST_F(PamAuthUpdate, PwqualityProfileLosesUseAuthtokAndKeepsOwnerAndMode)
{
    writeText(kPwquality, "Name: Pwquality password strength checking\nDefault: yes\nPriority: 1024\n"
                          "Password-Type: Primary\nPassword:\n\trequisite\t\t\tpam_pwquality.so retry=3 use_authtok\n");
    ASSERT_EQ(::chown(kPwquality, 0, 42), 0);
    ASSERT_EQ(::chmod(kPwquality, 0640), 0);
    configurator_.runConfigure();
    EXPECT_EQ(readText(kPwquality), "Name: Pwquality password strength checking\nDefault: yes\nPriority: 1024\n"
                                    "Password-Type: Primary\nPassword:\n\trequisite\t\t\tpam_pwquality.so retry=3\n");
    struct stat st{};
    ASSERT_EQ(::stat(kPwquality, &st), 0);
    EXPECT_EQ(st.st_gid, 42u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// pam-auth-update takes an unknown profile name without a word: the stacks
// are checked after the run.
TEST_F(PamAuthUpdate, AMissingProfileOrStacksWithoutTheModuleAreAnError)
{
    configurator_.guardedUnconfigure();
    const auto before = commonStacks();
    fs::remove("/usr/share/pam-configs/kestrix");
    try {
        configurator_.configureWithRollback();
        ADD_FAILURE() << "configure succeeded";
    } catch (const ConfigurationError& error) {
        EXPECT_STREQ(error.what(), "Couldn't enable the kestrix profile in pam-auth-update: the profile "
                                   "/usr/share/pam-configs/kestrix is missing");
    }
    EXPECT_EQ(commonStacks(), before);

    KestrixTest::installFile(KESTRIX_PAM_PROFILE, "/usr/share/pam-configs/kestrix", 0644);
    PamAuthUpdateConfigurator doingNothing("/bin/true");
    try {
        doingNothing.runConfigure();
        ADD_FAILURE() << "configure succeeded";
    } catch (const ConfigurationError& error) {
        EXPECT_STREQ(error.what(), "Couldn't enable the kestrix profile in pam-auth-update: /etc/pam.d/common-auth "
                                   "does not load pam_kestrix.so");
    }
}

// The forced runs rebuild the stacks from the profiles: the administrator's
// own lines and pwquality's use_authtok come back on unconfigure, and so do
// the stacks' bytes.
TEST_F(PamAuthUpdate, UnconfigureGivesTheAdministratorsStacksAndPwqualityBack)
{
    const std::string pwquality = "Name: Pwquality password strength checking\nDefault: yes\nPriority: 1024\n"
                                  "Password-Type: Primary\nPassword:\n\trequisite\t\t\tpam_pwquality.so retry=3 "
                                  "use_authtok\nPassword-Initial:\n\trequisite\t\t\tpam_pwquality.so retry=3\n";
    writeText(kPwquality, pwquality);
    configurator_.guardedUnconfigure();
    // An edit of the administrator's below the managed block.
    writeText("/etc/pam.d/common-auth", readText("/etc/pam.d/common-auth") + "auth optional pam_cap.so\n");
    const auto before = commonStacks();

    configurator_.configureWithRollback();
    EXPECT_EQ(readText(kPwquality).find("use_authtok"), std::string::npos);
    EXPECT_TRUE(configurator_.guardedUnconfigure());
    EXPECT_EQ(commonStacks(), before);
    EXPECT_EQ(readText(kPwquality), pwquality);
    fs::remove(kPwquality);
}

TEST(PamAuthUpdateFailures, EnableThrowsAndRemoveOnlyReports)
{
    KESTRIX_REQUIRE_SANDBOX();
    KestrixTest::installFile(KESTRIX_PAM_PROFILE, "/usr/share/pam-configs/kestrix", 0644);
    PamAuthUpdateConfigurator failing("/bin/false");
    try {
        failing.runConfigure();
        ADD_FAILURE() << "configure succeeded";
    } catch (const ConfigurationError& error) {
        EXPECT_STREQ(error.what(), "Couldn't enable the kestrix profile in pam-auth-update");
    }
    CaptureFd errors(2, CaptureFd::Target::File);
    EXPECT_NO_THROW(failing.runUnconfigure());
    EXPECT_EQ(errors.finish(), "Couldn't remove the kestrix profile from pam-auth-update\n");
}

// A real local user without token records, through the configured stacks.
class LocalUserLogon : public PamAuthUpdate {
protected:
    void SetUp() override
    {
        PamAuthUpdate::SetUp();
        if (IsSkipped()) {
            return;
        }
        const std::string host = KestrixTest::hostProgramPrefix();
        KestrixTest::setUpShell(host + "useradd -M -U " + kUser);
        // A hashed password, so that chpasswd leaves the password stack (which
        // an earlier case may have configured) out of it.
        KestrixTest::setUpShell(std::string("echo \"") + kUser + ":$(openssl passwd -6 '" + kPassword + "')\" | " +
                                host + "chpasswd -e");
        writeText(kLoginService, "auth include common-auth\naccount include common-account\n");
        // A configured host without registered accounts: the module refuses
        // everyone on a host whose suite files are missing.
        GlobalConfig config;
        config.hostId = "7d2e-pam-auth-update";
        config.save();
        saveLocalUsers({});
        configurator_.configureWithRollback();
        injector_.configureWithRollback();
    }
    void TearDown() override
    {
        // Forced: the sandboxes share the process table, and another test's
        // user of the same uid may be running something.
        KestrixTest::shell(KestrixTest::hostProgramPrefix() + "userdel -f " + kUser + " 2>/dev/null");
    }

    static int pamtester(const std::string& service, const std::string& password, const std::string& operations)
    {
        return KestrixTest::pamtester(service, kUser, operations, password + "\n").status;
    }

    PamConfigInjector injector_;
};

TEST_F(LocalUserLogon, CommonStacksStillTakeThePassword)
{
    EXPECT_EQ(pamtester("kestrix-test-login", kPassword, "authenticate acct_mgmt"), 0);
    EXPECT_NE(pamtester("kestrix-test-login", "wrong", "authenticate"), 0);
}

TEST_F(LocalUserLogon, LocalPasswdServiceAcceptsTheRightPasswordOnly)
{
    EXPECT_EQ(pamtester("kestrix-local-passwd", kPassword, "authenticate"), 0);
    EXPECT_NE(pamtester("kestrix-local-passwd", "wrong", "authenticate"), 0);
    EXPECT_NE(pamtester("kestrix-local-passwd", "", "authenticate"), 0);
}

} // namespace
} // namespace Kestrix::details
