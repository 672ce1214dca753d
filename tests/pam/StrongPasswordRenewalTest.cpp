// Strong-password renewal through the real module: the token's strong
// password and the nested stack's password change together, over the real
// pam_unix for local accounts (the sandbox's shadow file) and over the sssd
// stand-in for domain accounts, which asks for a new password only when its
// account check says the old one has expired.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <security/pam_modules.h>

#include <fstream>

#include "AuthenticationFixture.h"

namespace {

using namespace AuthTest;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kStarted = "Strong password regeneration started";
constexpr const char* kFinished = "Strong password regeneration finished";
constexpr const char* kFailed = "Strong password regeneration failed";
constexpr std::size_t kStrongPasswordLength = 72;

// The password hash the shadow file keeps for the user.
std::string shadowHash(const std::string& user)
{
    std::ifstream in("/etc/shadow");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(user + ":", 0) == 0) {
            const auto start = user.size() + 1;
            return line.substr(start, line.find(':', start) - start);
        }
    }
    return {};
}

// The secret the stand-in accepts now: its control file's last one.
std::string standinSecret()
{
    std::ifstream in(kStandinControl);
    std::string secret;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("secret=", 0) == 0) {
            secret = line.substr(7);
        }
    }
    return secret;
}

class LocalRenewal : public Authentication {
protected:
    void SetUp() override
    {
        Authentication::SetUp();
        if (IsSkipped()) {
            return;
        }
        // An earlier test's renewal changed the host's password.
        ensureUser(kUser);
        registerOnTokens({kTokenId}, kLocalPasswordRecord,
                         {{kUser, kTokenId, kObjectId, AuthType::Passwd, "", LoginPolicy::None}});
        storeStrongPassword(kPassword);
    }

    // A logon and a password change in one transaction.
    static int logOnAndChange(Conversation& conversation, const std::string& service = kDirectService)
    {
        PamTransaction transaction(service, kUser, conversation);
        EXPECT_EQ(transaction.authenticate(), PAM_SUCCESS);
        return transaction.chauthtok();
    }
};

// Every change renews; pam_unix takes each new password at the next logon.
TEST_F(LocalRenewal, EveryChangeRenewsOnTheTokenAndInTheShadowFile)
{
    std::string previous = kPassword;
    std::string previousHash = shadowHash(kUser);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Conversation conversation({kPin});
        EXPECT_EQ(logOnAndChange(conversation), PAM_SUCCESS);
        EXPECT_THAT(conversation.errors, IsEmpty());
        // Said only in the greeters.
        EXPECT_THAT(conversation.information, IsEmpty());
        const std::string renewed = strongPasswordOnToken();
        EXPECT_EQ(renewed.size(), kStrongPasswordLength);
        EXPECT_NE(renewed, previous);
        EXPECT_NE(shadowHash(kUser), previousHash);
        previous = renewed;
        previousHash = shadowHash(kUser);
    }
    EXPECT_EQ(authenticate({kPin}, kDirectService).result, PAM_SUCCESS);
    const std::vector<std::string> records = KestrixTest::LogCollector::recordsWhenThere(14);
    EXPECT_THAT(records, Contains(HasSubstr(std::string("Successful strong password change for user ") + kUser)));
    EXPECT_THAT(records, Contains(HasSubstr(kFinished)));
}

TEST_F(LocalRenewal, TheGreeterIsToldOfTheRenewal)
{
    Conversation conversation({kPin});
    EXPECT_EQ(logOnAndChange(conversation, "fly-dm"), PAM_SUCCESS);
    EXPECT_THAT(conversation.information, ElementsAre(kStarted, kFinished));
}

// A password change without a logon first: the PIN opens the token.
TEST_F(LocalRenewal, AChangeAloneAsksThePinAndRenews)
{
    Conversation conversation({kPin});
    {
        PamTransaction transaction(kDirectService, kUser, conversation);
        EXPECT_EQ(transaction.chauthtok(), PAM_SUCCESS);
    }
    EXPECT_THAT(conversation.secretPrompts, ElementsAre(kPinPrompt));
    EXPECT_NE(strongPasswordOnToken(), kPassword);
    EXPECT_EQ(authenticate({kPin}, kDirectService).result, PAM_SUCCESS);
}

// pam_unix cannot change the host's password: the token keeps the old
// one, which the host still has.
TEST_F(LocalRenewal, AFailingNestedChangePutsTheOldPasswordBack)
{
    const std::string hash = shadowHash(kUser);
    Conversation conversation({kPin});
    {
        PamTransaction transaction(kDirectService, kUser, conversation);
        ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
        fs::rename("/etc/shadow", "/etc/shadow.away");
        EXPECT_EQ(transaction.chauthtok(), PAM_AUTHTOK_ERR);
        fs::rename("/etc/shadow.away", "/etc/shadow");
    }
    EXPECT_THAT(conversation.errors, Contains(kFailed));
    EXPECT_EQ(strongPasswordOnToken(), kPassword);
    EXPECT_EQ(shadowHash(kUser), hash);
    EXPECT_THAT(KestrixTest::LogCollector::recordsWhenThere(7), Contains(HasSubstr("ERROR: [kx-direct:chauthtok -> " +
                                                                                    std::string(kUser) + "] " + kFailed)));
    EXPECT_EQ(authenticate({kPin}, kDirectService).result, PAM_SUCCESS);
}

class DomainRenewal : public Authentication {
protected:
    void SetUp() override
    {
        Authentication::SetUp();
        if (IsSkipped()) {
            return;
        }
        registerOnTokens({kTokenId}, domainPasswordRecord());
        storeStrongPassword(kOtherStrongPassword);
    }

    // Logon, account check and password change in one transaction.
    static std::vector<int> logOnAndChange(Conversation& conversation)
    {
        PamTransaction transaction(kDirectService, kDomainUser, conversation);
        return {transaction.authenticate(), transaction.acctMgmt(), transaction.chauthtok()};
    }
};

TEST_F(DomainRenewal, RenewedWhenTheDomainAsksWithTheExpiredFlag)
{
    tellStandin({std::string("secret=") + kOtherStrongPassword, "acct=expired"});
    Conversation conversation({kPin});
    EXPECT_THAT(logOnAndChange(conversation), ElementsAre(PAM_SUCCESS, PAM_NEW_AUTHTOK_REQD, PAM_SUCCESS));
    // One account check, for the module's account check and the change.
    EXPECT_THAT(recorded(), ElementsAre("authenticate flags=0", "extensions=(unset)", "token file=absent",
                                        std::string("secret=") + kOtherStrongPassword, "token file=absent",
                                        "acct_mgmt flags=0",
                                        "chauthtok flags=" + std::to_string(PAM_PRELIM_CHECK | PAM_CHANGE_EXPIRED_AUTHTOK),
                                        "chauthtok flags=" + std::to_string(PAM_UPDATE_AUTHTOK | PAM_CHANGE_EXPIRED_AUTHTOK),
                                        "current right, new repeated"));
    const std::string renewed = strongPasswordOnToken();
    EXPECT_EQ(renewed.size(), kStrongPasswordLength);
    EXPECT_EQ(standinSecret(), renewed);
    EXPECT_THAT(KestrixTest::LogCollector::recordsWhenThere(8),
                Contains(HasSubstr(std::string("Successful strong password change for domain user kxdom"))));
}

struct UnaskedCase {
    std::string name;
    bool initialPin;
    std::vector<std::optional<std::string>> answers;
    int result;
    std::string pinAfter;
};

class DomainRenewalUnasked : public DomainRenewal, public ::testing::WithParamInterface<UnaskedCase> {};

// A domain whose password has not expired keeps it: the module leaves the
// change to others, unless it replaced the initial PIN.
TEST_P(DomainRenewalUnasked, KeepsThePassword)
{
    if (GetParam().initialPin) {
        directory().updateToken(kTokenName, [](TestToken::TokenState& token) { token.user.toBeChanged = true; });
    }
    tellStandin({std::string("secret=") + kOtherStrongPassword});
    Conversation conversation(GetParam().answers);
    const std::vector<int> results = logOnAndChange(conversation);
    EXPECT_EQ(results.back(), GetParam().result);
    EXPECT_THAT(recorded(), Not(Contains(HasSubstr("chauthtok"))));
    EXPECT_EQ(strongPasswordOnToken(GetParam().pinAfter), kOtherStrongPassword);
}

INSTANTIATE_TEST_SUITE_P(Cases, DomainRenewalUnasked,
                         ::testing::Values(UnaskedCase{"Ignored", false, {kPin}, kIgnored, kPin},
                                           UnaskedCase{"AfterTheInitialPinWasReplaced", true,
                                                       {kPin, "24681357", "24681357"}, PAM_SUCCESS, "24681357"}),
                         [](const ::testing::TestParamInfo<UnaskedCase>& testCase) { return testCase.param.name; });

TEST_F(DomainRenewal, AFailingNestedChangePutsTheOldPasswordBack)
{
    tellStandin({std::string("secret=") + kOtherStrongPassword, "acct=expired", "chauthtok=fail"});
    Conversation conversation({kPin});
    EXPECT_THAT(logOnAndChange(conversation), ElementsAre(PAM_SUCCESS, PAM_NEW_AUTHTOK_REQD, PAM_AUTHTOK_ERR));
    EXPECT_THAT(conversation.errors, ElementsAre(kFailed, kContactAdministrator));
    EXPECT_EQ(strongPasswordOnToken(), kOtherStrongPassword);
}

} // namespace
