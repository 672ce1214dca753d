// A domain user's certificate logon through the real sssd: setup-auth
// records the certificate of a key pair on the logon token (a second token
// with another certificate of the same user inserted beside it), and the
// host's login stack, rewritten by configure, logs the user on with the PIN
// through the nested kestrix-sss-cert stack: pam_sss, p11_child loading the
// suite's wrapper module, and krb5_child's PKINIT against the KDC.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Pamtester.h"
#include "SandboxSystem.h"
#include "Shell.h"
#include "TestDomain.h"
#include "core/Constants.h"
#include "testtoken/control/Presets.h"

namespace fs = std::filesystem;

namespace KestrixTest {
namespace {

const std::string kPin = TestToken::Presets::kDefaultUserPin;
const std::string kLogin = "alice@KESTRIX.TEST";
const std::string kCredentialCache = "/tmp/krb5cc_20001";

bool hasSignature(TestDomain& domain, const std::string& token)
{
    const auto calls = domain.tokens().recordedCalls(token);
    return std::any_of(calls.begin(), calls.end(), [](const auto& call) { return call.function == "C_SignInit"; });
}

class DomainCertLogon : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!insideSandbox() || !TestDomain::sssdCanLoadTheWrapper()) {
            return;
        }
        TestDomain& domain = TestDomain::get();
        domainCommand("kestrix-cli configure --domain ipa --ca-cert " + domain.caCertificate().string()
                      + " --use-system-gui yes </dev/null");
        // Alice's second certificate, on the other token, is as good as the
        // first: only the wrapper's choice of the logon token keeps pam_sss
        // from seeing it.
        const fs::path other = domain.issueCertificate(kAlice, kOtherToken);
        domain.publishCertificate(kAlice, other);
        certificate_ = domain.issueCertificate(kAlice, kLogonToken);
        domain.publishCertificate(kAlice, certificate_);
        domainCommand("kestrix-cli setup-auth --login alice --domain KESTRIX.TEST -c " + certificate_.string()
                      + " -p " + kPin + " </dev/null");
    }

    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        if (!TestDomain::sssdCanLoadTheWrapper()) {
            GTEST_SKIP() << "p11_child cannot load the sanitizer build's wrapper module";
        }
        TestDomain::get().insertBothTokens();
        fs::remove(kCredentialCache);
        for (const char* token : {kLogonToken, kOtherToken}) {
            TestDomain::get().tokens().clearRecordedCalls(token);
        }
    }

    static ShellResult logon(const std::string& pin)
    {
        return pamtester("login", kLogin, "authenticate acct_mgmt open_session", pin + "\n");
    }

    static std::string credentials() { return shell("klist -c " + kCredentialCache + " 2>&1").output; }
    static bool hasValidTicket() { return shell("klist -s -c " + kCredentialCache).status == 0; }

    static fs::path certificate_;
};

fs::path DomainCertLogon::certificate_;

TEST_F(DomainCertLogon, PinLogsOnWithATicketFromPkinitOnTheLogonTokenOnly)
{
    TestDomain& domain = TestDomain::get();
    const ShellResult result = logon(kPin);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("successfully opened a session"), std::string::npos) << result.output;
    EXPECT_NE(credentials().find("Default principal: alice@KESTRIX.TEST"), std::string::npos) << credentials();
    EXPECT_TRUE(hasValidTicket()) << credentials();
    EXPECT_NE(domain.kdcLog().find("PKINIT: freshness token received from alice@KESTRIX.TEST"), std::string::npos);
    EXPECT_TRUE(hasSignature(domain, kLogonToken));
    EXPECT_FALSE(hasSignature(domain, kOtherToken));
    // The wrapper's choice does not outlive the logon.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Kestrix::kCurrentTokenPath)));
}

TEST_F(DomainCertLogon, WrongPinIsRefusedAndCountedOnceOnTheToken)
{
    TestDomain& domain = TestDomain::get();
    const auto before = domain.tokens().token(kLogonToken).user.failedAttempts;
    const ShellResult result = logon("87654321");
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_EQ(domain.tokens().token(kLogonToken).user.failedAttempts, before + 1);
    EXPECT_FALSE(fs::exists(kCredentialCache));
    domain.tokens().updateToken(kLogonToken, [](TestToken::TokenState& token) { token.user.failedAttempts = 0; });
}

TEST_F(DomainCertLogon, PinIsRefusedWithoutTheLogonToken)
{
    TestDomain& domain = TestDomain::get();
    domain.tokens().remove(kLogonSlot);
    const ShellResult result = logon(kPin);
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_FALSE(fs::exists(kCredentialCache));
}

// The account demands the token: what is typed at the PIN prompt is no
// password for the stack's pam_unix and pam_sss after the module, whether
// it is the domain password or a mistyped PIN (which the KDC would count
// as a wrong password).
TEST_F(DomainCertLogon, TextAtThePinPromptIsNoPassword)
{
    TestDomain& domain = TestDomain::get();
    const ShellResult password = logon(kDomainUserPassword);
    EXPECT_NE(password.status, 0) << password.output;
    EXPECT_FALSE(fs::exists(kCredentialCache));
    const auto before = domain.kdcLog().size();
    EXPECT_NE(logon("87654321").status, 0);
    EXPECT_EQ(domain.kdcLog().substr(before).find("encrypted_timestamp"), std::string::npos) << domain.kdcLog();
}

// Bob's certificates that the domain must not take: set up for him one
// after the other, each is either refused by setup-auth or gives no logon.
struct BadCertificate {
    const char* name;
    CertificateKind kind;
    bool revoked;
};

TEST_F(DomainCertLogon, CertificatesTheDomainDoesNotTakeGiveNoLogon)
{
    TestDomain& domain = TestDomain::get();
    const BadCertificate cases[] = {
        {"expired", CertificateKind::Expired, false},
        {"of another CA", CertificateKind::OtherAuthority, false},
        {"revoked", CertificateKind::Valid, true},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        const fs::path certificate = domain.issueCertificate(kBob, kLogonToken, bad.kind);
        domain.publishCertificate(kBob, certificate);
        const ShellResult setup = shell("kestrix-cli setup-auth --login bob --domain KESTRIX.TEST -c "
                                        + certificate.string() + " -p " + kPin + " </dev/null 2>&1");
        if (bad.revoked) {
            ASSERT_EQ(setup.status, 0) << setup.output;
            domain.revokeCertificate(certificate);
        }
        // setup-auth refuses an expired certificate itself.
        if (bad.kind == CertificateKind::Expired) {
            EXPECT_NE(setup.status, 0) << setup.output;
            EXPECT_NE(setup.output.find("Current user certificate has expired"), std::string::npos) << setup.output;
        } else {
            EXPECT_EQ(setup.status, 0) << setup.output;
        }
        domain.insertBothTokens();
        fs::remove("/tmp/krb5cc_20002");
        const ShellResult result = pamtester("login", "bob@KESTRIX.TEST", "authenticate acct_mgmt", kPin + "\n");
        EXPECT_NE(result.status, 0) << result.output;
        EXPECT_FALSE(fs::exists("/tmp/krb5cc_20002"));
    }
}

// The lock screen's unlock: kestrix-lockpam run as the domain user, the
// module under the user's ids through the host's stacks. The user names no
// token for the wrapper (the current-token file is root's), which takes
// the only token there is; a session whose logon never ran the module as
// root has no login information file, and the unlock does not need one.
TEST_F(DomainCertLogon, TheLockScreensHelperUnlocksAsTheUserWithThePin)
{
    TestDomain& domain = TestDomain::get();
    domain.tokens().remove(kOtherSlot);
    // The test token keeps its state in files, which the user's module
    // must reach as a real token's reader would be reached, also those
    // that sssd's p11_child writes under its strict file-creation mask
    // (a default ACL sets the mode in place of the mask).
    const auto shareTokens = [&domain] {
        const std::string root = shellQuoted(domain.tokens().root().string());
        ASSERT_EQ(shell("chmod -R a+rwX " + root + " && setfacl -R -m d:u:" + std::to_string(kAlice.uid) +
                        ":rwX,u:" + std::to_string(kAlice.uid) + ":rwX " + root)
                      .status,
                  0);
    };
    shareTokens();
    writeText("/etc/pam.d/fly-qdm", "auth include common-auth\naccount include common-account\n");
    const fs::path record = fs::path(Kestrix::kRuntimeDir) / std::to_string(kAlice.uid) / "login_info";
    const auto unlock = [](const std::string& pin) {
        const std::string gid = shell("id -g " + kLogin).output;
        return shell("printf %s " + shellQuoted(kLogin + "\n" + pin + "\n") + " | setpriv --reuid=" +
                     std::to_string(kAlice.uid) + " --regid=" + gid.substr(0, gid.find('\n')) +
                     " --clear-groups " + Kestrix::kLockPamPath + " 3 3>&1 2>&1");
    };
    fs::remove_all(Kestrix::kRuntimeDir);
    const ShellResult first = unlock(kPin);
    EXPECT_EQ(first.status, 0) << first.output << shell("tail -n 15 /var/log/kestrix.log").output;
    EXPECT_EQ(first.output.find("Permission denied"), std::string::npos) << first.output;
    EXPECT_FALSE(fs::exists(fs::symlink_status(record)));
    EXPECT_TRUE(hasSignature(domain, kLogonToken));
    EXPECT_NE(unlock("87654321").status, 0);
    domain.tokens().updateToken(kLogonToken, [](TestToken::TokenState& token) { token.user.failedAttempts = 0; });

    // After a logon through root's module the unlock writes the user's
    // record, and the current-token file stays root's alone.
    ASSERT_EQ(logon(kPin).status, 0);
    ASSERT_EQ(shell("truncate -s 0 " + record.string()).status, 0);
    shareTokens();
    const ShellResult again = unlock(kPin);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(readText(record).find("\"token_id\""), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Kestrix::kCurrentTokenPath)));
}

// Last: the KDC stays down for the rest of the program. Alice has logged on
// online before, so sssd knows her; offline its back end cannot take the
// PIN, and sssd checks the certificate itself (p11_child signs with the
// key on the token and verifies the signature and the certificate's chain
// against the suite's CA file): no ticket then.
TEST_F(DomainCertLogon, KdcDownLogsOnByLocalCertificateCheckWithThePinOnly)
{
    TestDomain& domain = TestDomain::get();
    ASSERT_EQ(logon(kPin).status, 0);
    domain.stopKdc();
    fs::remove(kCredentialCache);
    domain.tokens().clearRecordedCalls(kLogonToken);

    const ShellResult wrong = logon("87654321");
    EXPECT_NE(wrong.status, 0) << wrong.output;
    const ShellResult right = logon(kPin);
    EXPECT_EQ(right.status, 0) << right.output;
    // sssd leaves a cache with a placeholder of no validity, to be filled
    // once online again.
    EXPECT_FALSE(hasValidTicket()) << credentials();
    EXPECT_TRUE(hasSignature(domain, kLogonToken));
    EXPECT_FALSE(hasSignature(domain, kOtherToken));

    domain.tokens().remove(kLogonSlot);
    const ShellResult pulled = logon(kPin);
    EXPECT_NE(pulled.status, 0) << pulled.output;
    domain.startKdc();
}

} // namespace
} // namespace KestrixTest
