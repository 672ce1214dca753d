// Local strong-password accounts through the real module: the nested stack
// over the real pam_unix checks the strong password the token keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AuthenticationFixture.h"

namespace {

using namespace AuthTest;
using AuthTest::PrintTo;
using ::testing::Contains;

constexpr const char* kStrongPassword = kPassword;

class LocalStrongPassword : public Authentication {};

// pam_unix checks the token's strong password as the account's password; a
// refusal and a missing password object are hard refusals of an account
// that needs its token.
TEST_F(LocalStrongPassword, PamUnixAcceptsTheTokensStrongPassword)
{
    registerOnTokens({kTokenId}, kLocalPasswordRecord,
                     {{kUser, kTokenId, kObjectId, AuthType::Passwd, "", LoginPolicy::None}});
    storeStrongPassword(kStrongPassword);
    const Outcome outcome = authenticate({kPin});
    EXPECT_EQ(outcome.result, PAM_SUCCESS) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(outcome.secretPrompts, ElementsAre(kPinPrompt));
    EXPECT_THAT(outcome.errors, IsEmpty());
    EXPECT_EQ(loginInfo(), kLoginInfo);
    EXPECT_EQ(KestrixTest::LogCollector::recordsWhenThere(5),
              lines("kx-auth", {attempt(), loggedIn(),
                                std::string("local password authentication attempt for user ") + kUser,
                                succeeded()}));
}

struct RefusalCase {
    std::string name;
    std::optional<std::string> strongPassword;
    std::string shown;
    std::string failure;
};

class LocalStrongPasswordRefusals : public Authentication, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LocalStrongPasswordRefusals, AreHardRefusals)
{
    registerOnTokens({kTokenId}, kLocalPasswordRecord,
                     {{kUser, kTokenId, kObjectId, AuthType::Passwd, "", LoginPolicy::None}});
    if (GetParam().strongPassword) {
        storeStrongPassword(*GetParam().strongPassword);
    }
    const Outcome outcome = authenticate({kPin, kPassword});
    EXPECT_EQ(outcome.result, PAM_SERVICE_ERR) << pam_strerror(nullptr, outcome.result);
    EXPECT_THAT(outcome.secretPrompts, ElementsAre(kPinPrompt));
    EXPECT_THAT(outcome.errors, ElementsAre(GetParam().shown));
    EXPECT_EQ(loginInfo(), std::nullopt);
    const std::vector<std::string> records = KestrixTest::LogCollector::recordsWhenThere(4);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), userFailure(kUser, "PAM_SERVICE_ERR", GetParam().failure));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LocalStrongPasswordRefusals,
    ::testing::Values(
        RefusalCase{"PamUnixRefuses", kOtherStrongPassword, "Authentication failure", "Authentication failure"},
        RefusalCase{"NoPasswordObject", std::nullopt, kContactAdministrator, "No strong password object found on token"}),
    [](const ::testing::TestParamInfo<RefusalCase>& testCase) { return testCase.param.name; });

// A nested transaction left by the first authentication must not carry its
// token login into the second: the token checks the second PIN.
TEST_F(LocalStrongPassword, ASecondAuthenticationOnTheHandleChecksThePin)
{
    registerOnTokens({kTokenId}, kLocalPasswordRecord,
                     {{kUser, kTokenId, kObjectId, AuthType::Passwd, "", LoginPolicy::None}});
    storeStrongPassword(kStrongPassword);
    Conversation conversation({kPin, kWrongPin, kPassword});
    PamTransaction transaction("kx-auth", kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_NE(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_EQ(directory().token(kTokenName).user.failedAttempts, 1u);
    EXPECT_THAT(conversation.errors, Contains(kWrongPinText));
}

} // namespace
