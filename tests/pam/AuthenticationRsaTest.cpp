// A local certificate account on an RSA token: SoftHSM2 behind the
// forwarding module, which the scan takes as the maker's library. The
// right and wrong PINs, a foreign certificate in the host record and
// records that disagree, for both login policies, through the same stack
// as the test token module's GOST tokens.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AuthenticationFixture.h"
#include "ForwardToken.h"
#include "SoftHsmConfig.h"
#include "token/SelfSignedCertificate.h"

namespace {

using namespace AuthTest;
using AuthTest::PrintTo;

constexpr const char* kSoPin = TestToken::Presets::kDefaultSoPin;

struct RsaCase {
    std::string name;
    // Carries the login policy and two switches, foreignCertificate and recordsDisagree, that make
    // the host record differ from what is on the token.
    Registration registration;
    std::vector<std::optional<std::string>> answers;
    int stackResult;
    std::vector<std::string> secretPrompts;
    std::vector<std::string> errors;
    // The module's texts, the token's id put in for "%1%".
    std::vector<std::string> logTexts;
    // False demands that loginInfo() returns no value at all, not merely a different text.
    bool loginInfoWritten;
};

// Each test gets its own SoftHSM2 token, whose id is known only at run time. SetUp stores it in
// tokenId_, and the registration and the expected texts take it from there.
class RsaAuthentication : public Authentication, public ::testing::WithParamInterface<RsaCase> {
protected:
    void SetUp() override
    {
        Authentication::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only, so it has
        // to be checked here before going on.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // The scan keeps one library of a maker: the SoftHSM2 one alone.
        fs::remove(fs::path(Kestrix::kPkcs11LibraryDir) / "libvondrel.so");
        // The configuration has to be in place before the token is initialised, so that the token
        // lands in this test's own directory. TearDown unsets the variable again.
        KestrixTest::useOwnSoftHsmConfig(softHsm_.path());
        const KestrixTest::ShellResult init = KestrixTest::initSoftHsmToken("kestrix-rsa", kPin, kSoPin);
        ASSERT_EQ(init.status, 0) << init.output;
        KestrixTest::installForwardToken(fs::path(Kestrix::kPkcs11LibraryDir) / "libsofthsm-forward.so");
        // Relies on exactly one token being visible, which is why the other library was removed
        // above. The application is destroyed afterwards so that later steps start with a fresh
        // scan.
        tokenId_ = Kestrix::Application::instance().singleToken()->id();
        Kestrix::Application::destroy();
    }

    void TearDown() override
    {
        // The application goes first, while the SoftHSM2 configuration and the fixture's files are
        // still there. The token directory itself is a member and outlives TearDown.
        Kestrix::Application::destroy();
        ::unsetenv("SOFTHSM2_CONF");
        Authentication::TearDown();
    }

    // The account registered as the set-up command does it, with an RSA
    // key pair made on the token and a certificate it signed itself.
    void registerRsaAccount(const Registration& registration) const
    {
        // The same host id goes into the token's user record below; the two together tie the
        // account to this host.
        Kestrix::GlobalConfig config;
        config.hostId = kHostId;
        config.save();
        std::string hostCertificate;
        {
            // The inner scope releases the token pointer and the keys before the application is
            // destroyed.
            const std::shared_ptr<Kestrix::Token> token = Kestrix::Application::instance().token(tokenId_);
            token->loginUser(Utils::SecureString(kPin));
            const Kestrix::DistinguishedName subject{"RU", "", "", "", kUser, ""};
            const Kestrix::EvpPkeyOwner key(token->generateKeyPair(Kestrix::KeyAlgorithm::rsa, kObjectId));
            const std::string pem = Kestrix::createSelfSignedCertificate(key.get(), subject, 60);
            token->writeCertificate(pem, kObjectId);
            hostCertificate = pem;
            if (registration.foreignCertificate) {
                // The second key pair and its certificate share the subject with the first, so
                // only the key differs. The certificate goes into the host record alone, while the
                // token's record still names kObjectId. An answer signed with that key can't be
                // verified against the host's certificate, which leads to kChallengeFailed.
                const Kestrix::EvpPkeyOwner other(token->generateKeyPair(Kestrix::KeyAlgorithm::rsa, kOtherObjectId));
                hostCertificate = Kestrix::createSelfSignedCertificate(other.get(), subject, 60);
            }
            token->writeUsers({{kUser, Kestrix::HostId{kHostId}, AuthType::Cert, Kestrix::DisconnectAction::Lock,
                                kObjectId}});
            token->logout();
        }
        Kestrix::Application::destroy();
        // With recordsDisagree the host names kOtherObjectId while the token's record names
        // kObjectId. The certificate is still the right one, so the differing object id is the
        // only cause of the mismatch.
        Kestrix::saveLocalUsers({{kUser, tokenId_, registration.recordsDisagree ? kOtherObjectId : kObjectId,
                                  AuthType::Cert, hostCertificate, registration.policy}});
    }

    // Replaces the first "%1%" only, which is enough as no text holds two. A text without it, such
    // as kLocalAttempt, comes back unchanged.
    std::string withTokenId(std::string text) const
    {
        if (const std::size_t at = text.find("%1%"); at != std::string::npos) {
            text.replace(at, 3, tokenId_);
        }
        return text;
    }

    std::string tokenId_;

private:
    KestrixTest::TempDir softHsm_;
};

// The login runs with the default service and user of authenticate(), so these have to stay
// kx-auth and kUser for the expected lines to match.
TEST_P(RsaAuthentication, ResultMessagesLogLinesAndLoginInformation)
{
    const RsaCase& testCase = GetParam();
    registerRsaAccount(testCase.registration);
    const Outcome outcome = authenticate(testCase.answers);
    EXPECT_EQ(outcome.result, testCase.stackResult) << pam_strerror(nullptr, outcome.result);
    EXPECT_EQ(outcome.secretPrompts, testCase.secretPrompts);
    EXPECT_EQ(outcome.errors, testCase.errors);
    std::vector<std::string> texts;
    for (const std::string& text : testCase.logTexts) {
        texts.push_back(withTokenId(text));
    }
    const std::vector<std::string> expectedLines = lines("kx-auth", texts);
    EXPECT_EQ(KestrixTest::LogCollector::recordsWhenThere(expectedLines.size()), expectedLines);
    // Compared as exact text, so the order of the keys counts. "lock" comes from the
    // DisconnectAction::Lock written to the token's record.
    const std::string loginInformation = "{\"disconnect_action\":\"lock\",\"token_id\":\"" + tokenId_ + "\"}";
    EXPECT_EQ(loginInfo(), testCase.loginInfoWritten ? std::optional<std::string>(loginInformation) : std::nullopt);
}

const std::string kAttempt = std::string("token authentication attempt with token-id %1% for user ") + kUser;
const std::string kLoggedIn = "Successful token authentication with token-id %1%";
const std::string kLocalAttempt = std::string("local cert authentication attempt for user ") + kUser;
const std::string kSucceeded = std::string("successful authentication for user ") + kUser;
// SoftHSM2 keeps no retry counter: the refusal names no attempts left.
const std::string kChallengeFailed = "Challenge request didn't pass";
// Expected in three places for a wrong PIN: the message to the user, the token's log line and the
// reason of the final failure.
const std::string kIncorrectPin = "Incorrect PIN-code";

std::string failedWith(const std::string& code, const std::string& what)
{
    return std::string("unsuccessful authentication for user ") + kUser + " with error code " + code + ": " + what;
}

// The policy decides the logged code: failures give PAM_SERVICE_ERR for certificate only and
// PAM_AUTH_ERR for certificate and password. Once a PIN was asked for, a failure ends the stack
// under both policies, with the password unused. Disagreeing records are found before the PIN
// prompt, so no attempt line appears. There the policies part: certificate only ends in
// PAM_SERVICE_ERR, while certificate and password goes on to the password prompt and ends in
// PAM_SUCCESS, though the module logged PAM_AUTH_ERR and no login information is written.
INSTANTIATE_TEST_SUITE_P(
    LocalCertificateAccountsOnRsa, RsaAuthentication,
    ::testing::Values(
        RsaCase{"CertOnlyRightPin", kCertOnly, {kPin, kPassword}, PAM_SUCCESS, {kPinPrompt}, {},
                {kAttempt, kLoggedIn, kLocalAttempt, kSucceeded}, true},
        RsaCase{"CertAndPassRightPin", kCertAndPass, {kPin, kPassword}, PAM_SUCCESS, {kPinPrompt}, {},
                {kAttempt, kLoggedIn, kLocalAttempt, kSucceeded}, true},
        RsaCase{"CertOnlyWrongPin", kCertOnly, {kWrongPin, kPassword}, PAM_SERVICE_ERR, {kPinPrompt}, {kIncorrectPin},
                {kAttempt, "Unsuccessful token authentication with token-id %1% with error code 160: " + kIncorrectPin,
                 failedWith("PAM_SERVICE_ERR", kIncorrectPin)},
                false},
        RsaCase{"CertAndPassWrongPin", kCertAndPass, {kWrongPin, kPassword}, PAM_AUTH_ERR, {kPinPrompt},
                {kIncorrectPin},
                {kAttempt, "Unsuccessful token authentication with token-id %1% with error code 160: " + kIncorrectPin,
                 failedWith("PAM_AUTH_ERR", kIncorrectPin)},
                false},
        RsaCase{"CertOnlyForeignCertificate", kCertOnlyForeign, {kPin, kPassword}, PAM_SERVICE_ERR, {kPinPrompt},
                {kContactAdministrator},
                {kAttempt, kLoggedIn, kLocalAttempt, failedWith("PAM_SERVICE_ERR", kChallengeFailed)},
                false},
        RsaCase{"CertAndPassForeignCertificate", kCertAndPassForeign, {kPin, kPassword}, PAM_AUTH_ERR, {kPinPrompt},
                {kContactAdministrator},
                {kAttempt, kLoggedIn, kLocalAttempt, failedWith("PAM_AUTH_ERR", kChallengeFailed)},
                false},
        RsaCase{"CertOnlyRecordsDisagree", kCertOnlyDisagreeing, {kPin, kPassword}, PAM_SERVICE_ERR, {},
                {kMismatchText}, {failedWith("PAM_SERVICE_ERR", kMismatchText)}, false},
        RsaCase{"CertAndPassRecordsDisagree", kCertAndPassDisagreeing, {kPassword}, PAM_SUCCESS, {kPasswordPrompt},
                {kMismatchText}, {failedWith("PAM_AUTH_ERR", kMismatchText)}, false}),
    [](const ::testing::TestParamInfo<RsaCase>& testCase) { return testCase.param.name; });

} // namespace
