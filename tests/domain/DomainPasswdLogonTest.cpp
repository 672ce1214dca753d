// A domain user's strong-password logon through the real sssd: setup-auth
// makes a strong password on the token and sets it in the domain through
// the administrator's action (the IPA executor: kinit of the administrator,
// "ipa user-mod --password", which tests/domain/ipa does with kadmind);
// the host's login stack logs the user on with the PIN through the nested
// kestrix-sss-passwd stack, and renews the strong password when the KDC
// expires it. unsetup-auth then gives the users back their password logon.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Pamtester.h"
#include "SandboxSystem.h"
#include "Shell.h"
#include "TestDomain.h"
#include "testtoken/control/Presets.h"

namespace fs = std::filesystem;

namespace KestrixTest {
namespace {

const std::string kPin = TestToken::Presets::kDefaultUserPin;
const std::string kBobLogin = "bob@KESTRIX.TEST";
const std::string kBobCache = "/tmp/krb5cc_20002";

// kinit of the user with the password; whether the KDC took it.
bool kdcTakesPassword(const std::string& user, const std::string& password)
{
    return shell("printf '%s\\n' " + shellQuoted(password) + " | KRB5CCNAME=MEMORY: kinit " + user
                 + " >/dev/null 2>&1")
               .status
           == 0;
}

class DomainPasswdLogon : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!insideSandbox()) {
            return;
        }
        TestDomain& domain = TestDomain::get();
        domainCommand("kestrix-cli configure --domain ipa --ca-cert " + domain.caCertificate().string()
                      + " --use-system-gui yes </dev/null");
    }

    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        // One token: the commands then need no token choice.
        TestDomain::get().tokens().remove(kOtherSlot);
        TestDomain::get().tokens().remove(kLogonSlot);
        TestDomain::get().tokens().insert(kLogonSlot, kLogonToken);
        fs::remove(kBobCache);
    }

    static ShellResult cli(const std::string& arguments, const std::string& input)
    {
        return shell("printf %s " + shellQuoted(input) + " | kestrix-cli " + arguments + " 2>&1");
    }

    static bool adminTicketLeft() { return shell("klist 2>/dev/null | grep -q 'principal: admin@'").status == 0; }
};

TEST_F(DomainPasswdLogon, StrongPasswordLogsOnWithThePin)
{
    const ShellResult setup = cli("setup-auth --login bob --domain KESTRIX.TEST --passwd --domain-admin admin -p "
                                      + kPin,
                                  std::string(kDomainAdminPassword) + "\n");
    ASSERT_EQ(setup.status, 0) << setup.output;
    EXPECT_FALSE(adminTicketLeft());
    // The domain has the strong password now, which nobody knows.
    EXPECT_FALSE(kdcTakesPassword("bob", kDomainUserPassword));

    const ShellResult logon = pamtester("login", kBobLogin, "authenticate acct_mgmt open_session", kPin + "\n");
    ASSERT_EQ(logon.status, 0) << logon.output;
    EXPECT_EQ(shell("klist -s -c " + kBobCache).status, 0);
}

// libpam-sss brings pam_pwquality, whose profile asks for a new password
// before any module after it: the suite's module must come first in the
// password stack to renew the strong password itself.
TEST_F(DomainPasswdLogon, ExpiredStrongPasswordIsRenewedAtTheLogon)
{
    TestDomain& domain = TestDomain::get();
    domain.expirePassword(kBob);
    // The account asks for the renewal, as login learns it ...
    const ShellResult asked = pamtester("login", kBobLogin, "authenticate acct_mgmt", kPin + "\n");
    EXPECT_NE(asked.status, 0) << asked.output;
    EXPECT_NE(asked.output.find("new one required"), std::string::npos) << asked.output;
    // ... and the change of the expired token, which login then runs,
    // renews the strong password without asking the user for one.
    const ShellResult renewal = pamtester("login", kBobLogin, "authenticate 'chauthtok(PAM_CHANGE_EXPIRED_AUTHTOK)'",
                                          kPin + "\n");
    ASSERT_EQ(renewal.status, 0) << renewal.output;
    EXPECT_NE(renewal.output.find("authentication token altered successfully"), std::string::npos) << renewal.output;
    // The renewed password is on the token and in the domain, unexpired.
    const ShellResult after = pamtester("login", kBobLogin, "authenticate acct_mgmt", kPin + "\n");
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_EQ(after.output.find("expired"), std::string::npos) << after.output;
}

TEST_F(DomainPasswdLogon, UnsetupAuthOfTheStrongPasswordAccountGivesTheAdministratorsPassword)
{
    const std::string newPassword = "Bob-New-Pass-2";
    const ShellResult unsetup = cli("unsetup-auth --login bob --domain KESTRIX.TEST --domain-admin admin -p " + kPin,
                                    std::string(kDomainAdminPassword) + "\n" + newPassword + "\n" + newPassword
                                        + "\n");
    ASSERT_EQ(unsetup.status, 0) << unsetup.output;
    EXPECT_FALSE(adminTicketLeft());
    EXPECT_TRUE(kdcTakesPassword("bob", newPassword));

    EXPECT_NE(pamtester("login", kBobLogin, "authenticate", kPin + "\n").status, 0);
    const ShellResult password = pamtester("login", kBobLogin, "authenticate acct_mgmt", newPassword + "\n");
    EXPECT_EQ(password.status, 0) << password.output;
}

TEST_F(DomainPasswdLogon, UnsetupAuthOfACertificateAccountLeavesThePasswordLogon)
{
    if (!TestDomain::sssdCanLoadTheWrapper()) {
        GTEST_SKIP() << "p11_child cannot load the sanitizer build's wrapper module";
    }
    TestDomain& domain = TestDomain::get();
    const fs::path certificate = domain.issueCertificate(kAlice, kLogonToken);
    domain.publishCertificate(kAlice, certificate);
    ASSERT_EQ(cli("setup-auth --login alice --domain KESTRIX.TEST -c " + certificate.string() + " -p " + kPin, "")
                  .status,
              0);
    ASSERT_EQ(pamtester("login", "alice@KESTRIX.TEST", "authenticate", kPin + "\n").status, 0);

    const ShellResult unsetup = cli("unsetup-auth --login alice --domain KESTRIX.TEST -p " + kPin, "");
    ASSERT_EQ(unsetup.status, 0) << unsetup.output;
    EXPECT_NE(pamtester("login", "alice@KESTRIX.TEST", "authenticate", kPin + "\n").status, 0);
    const ShellResult password =
        pamtester("login", "alice@KESTRIX.TEST", "authenticate acct_mgmt", std::string(kDomainUserPassword) + "\n");
    EXPECT_EQ(password.status, 0) << password.output;
}

} // namespace
} // namespace KestrixTest
