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
        if (!insideSandbox()) {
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
    EXPECT_NE(domain.kdcLog().find("PKINIT: freshness token received from alice@KESTRIX.TEST"), std::string::npos);
    EXPECT_TRUE(hasSignature(domain, kLogonToken));
    EXPECT_FALSE(hasSignature(domain, kOtherToken));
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

TEST_F(DomainCertLogon, DISABLED_PasswordAtThePinPromptIsRefused)
{
    const ShellResult result = logon(kDomainUserPassword);
    EXPECT_NE(result.status, 0) << result.output;
    EXPECT_FALSE(fs::exists(kCredentialCache));
}

} // namespace
} // namespace KestrixTest
