// A local certificate account through the real module: right, wrong, empty
// and blocked PINs, no token, a foreign certificate and records that
// disagree, each for both login policies; the PIN given in advance, the
// touch, the expiry warning, and several transactions of one process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AuthenticationFixture.h"

namespace {

using namespace AuthTest;
using AuthTest::PrintTo;

// One row: the account's registration, what the token then is, what the
// user types, and everything the stack and the module showed.
struct AuthCase {
    // Becomes the last part of the test's name through the generator at the end of the table, so
    // it must be unique there and hold only letters, digits and underscores.
    std::string name;
    Registration registration;
    // Changes the token (or the slot) after the registration.
    std::function<void(TestToken::ModuleDirectory&)> change;
    // Handed out in the order of the prompts. An answer left over is no failure: most rows offer
    // kPassword after the PIN, so that a stack which wrongly goes on to the password would have
    // one to accept.
    std::vector<std::optional<std::string>> answers;
    // The result of the whole stack, which can differ from the code the module logs: the blocked
    // PIN under kCertAndPass logs PAM_MAXTRIES while the stack returns PAM_AUTH_ERR.
    int stackResult;
    // Compared whole and in order, so an extra, missing or repeated prompt fails the row.
    std::vector<std::string> secretPrompts;
    std::vector<std::string> errors;
    // The texts alone; lines() builds the full log lines for the service from them. An empty list
    // means that nothing is to be logged.
    std::vector<std::string> logTexts;
    bool loginInfoWritten;
    // Under kCertAndPass a PIN refused after it was typed is expected here; under kCertOnly a
    // refusal must leave nothing, so the typed PIN is not passed along.
    std::optional<std::string> authTok;
};

class AuthenticationTable : public Authentication, public ::testing::WithParamInterface<AuthCase> {};

// Registers first and changes the token second, so each row starts from a valid account and then
// loses exactly one condition. Everything observable is compared, not the result alone, because
// several rows share a result and differ only in prompts, messages or log lines.
TEST_P(AuthenticationTable, ResultMessagesLogLinesAndLoginInformation)
{
    const AuthCase& testCase = GetParam();
    registerAccount(testCase.registration);
    // A row with {} holds an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (testCase.change) {
        testCase.change(directory());
    }
    const Outcome outcome = authenticate(testCase.answers);
    EXPECT_EQ(outcome.result, testCase.stackResult) << pam_strerror(nullptr, outcome.result);
    EXPECT_EQ(outcome.secretPrompts, testCase.secretPrompts);
    EXPECT_EQ(outcome.errors, testCase.errors);
    // No row has a touch token or a certificate close to its end, so an information text here
    // would be a stray one. The tests further down cover those texts.
    EXPECT_THAT(outcome.information, IsEmpty());
    EXPECT_EQ(outcome.authTok, testCase.authTok);
    // Built before the collector is read, because the number of lines is what the collector is
    // asked for.
    const std::vector<std::string> expectedLines = lines("kx-auth", testCase.logTexts);
    EXPECT_EQ(KestrixTest::LogCollector::recordsWhenThere(expectedLines.size()), expectedLines);
    // Checked in both directions: a row that fails, or that succeeds by the password, must have no
    // login information at all.
    EXPECT_EQ(loginInfo(), testCase.loginInfoWritten ? std::optional<std::string>(kLoginInfo) : std::nullopt);
}

// Uses up the tries by setting the counter to the token's own limit, so no number is repeated
// here. The rows that use it then type the right PIN and still expect a refusal with "Attempts
// left: 0".
void blockPin(TestToken::ModuleDirectory& directory)
{
    directory.updateToken(kTokenName, [](TestToken::TokenState& token) {
        token.user.failedAttempts = token.user.maxRetries;
    });
}

// Empties slot 0 after the account was registered. The account's records on the host remain, so
// the module still knows the user but has no token to ask; the rows expect no PIN prompt.
void removeToken(TestToken::ModuleDirectory& directory)
{
    directory.remove(0);
}


// Each situation comes as a pair, kCertOnly then kCertAndPass. With the wrong PIN both log the
// attempt, the refusal with 9 attempts left and the failure; kCertOnly then ends with
// PAM_SERVICE_ERR and no token left over, kCertAndPass with PAM_AUTH_ERR and the typed PIN left
// over. An empty PIN logs no attempt in either: kCertOnly fails for want of a token, kCertAndPass
// goes on to the password and succeeds. Missing tokens and disagreeing records are found before
// any PIN prompt, so kCertAndPass rows for them offer only the password.
INSTANTIATE_TEST_SUITE_P(
    LocalCertificateAccounts, AuthenticationTable,
    ::testing::Values(
        AuthCase{"CertOnlyRightPin", kCertOnly, {}, {kPin, kPassword}, PAM_SUCCESS, {kPinPrompt}, {},
                 {attempt(), loggedIn(), localCertAttempt(), succeeded()}, true, std::nullopt},
        AuthCase{"CertAndPassRightPin", kCertAndPass, {}, {kPin, kPassword}, PAM_SUCCESS, {kPinPrompt}, {},
                 {attempt(), loggedIn(), localCertAttempt(), succeeded()}, true, std::nullopt},
        // A token account refuses hard: the stack ends at the module.
        AuthCase{"CertOnlyWrongPin", kCertOnly, {}, {kWrongPin, kPassword}, PAM_SERVICE_ERR, {kPinPrompt},
                 {kWrongPinText},
                 {attempt(), refused("160", kWrongPinText + ". Attempts left: 9"),
                  failed("PAM_SERVICE_ERR", kWrongPinText)},
                 false, std::nullopt},
        AuthCase{"CertAndPassWrongPin", kCertAndPass, {}, {kWrongPin, kPassword}, PAM_AUTH_ERR, {kPinPrompt},
                 {kWrongPinText},
                 {attempt(), refused("160", kWrongPinText + ". Attempts left: 9"),
                  failed("PAM_AUTH_ERR", kWrongPinText)},
                 false, kWrongPin},
        AuthCase{"CertOnlyEmptyPin", kCertOnly, {}, {"", kPassword}, PAM_SERVICE_ERR, {kPinPrompt}, {kTokenRequired},
                 {failed("PAM_SERVICE_ERR", kTokenRequired)}, false, std::nullopt},
        AuthCase{"CertAndPassEmptyPin", kCertAndPass, {}, {"", kPassword}, PAM_SUCCESS, {kPinPrompt, kPasswordPrompt},
                 {}, {}, false, std::nullopt},
        AuthCase{"CertOnlyBlockedPin", kCertOnly, blockPin, {kPin, kPassword}, PAM_SERVICE_ERR, {kPinPrompt},
                 {kBlockedText},
                 {attempt(), refused("164", kBlockedText + ". Attempts left: 0"),
                  failed("PAM_SERVICE_ERR", kBlockedText)},
                 false, std::nullopt},
        AuthCase{"CertAndPassBlockedPin", kCertAndPass, blockPin, {kPin, kPassword}, PAM_AUTH_ERR, {kPinPrompt},
                 {kBlockedText},
                 {attempt(), refused("164", kBlockedText + ". Attempts left: 0"),
                  failed("PAM_MAXTRIES", kBlockedText)},
                 false, kPin},
        AuthCase{"CertOnlyNoToken", kCertOnly, removeToken, {kPin, kPassword}, PAM_SERVICE_ERR, {}, {kTokenRequired},
                 {failed("PAM_SERVICE_ERR", kNoTokensText)}, false, std::nullopt},
        AuthCase{"CertAndPassNoToken", kCertAndPass, removeToken, {kPassword}, PAM_SUCCESS, {kPasswordPrompt}, {},
                 {failed("PAM_IGNORE", kNoTokensText)}, false, std::nullopt},
        AuthCase{"CertOnlyForeignCertificate", kCertOnlyForeign, {}, {kPin, kPassword}, PAM_SERVICE_ERR, {kPinPrompt},
                 {kContactAdministrator},
                 {attempt(), loggedIn(), localCertAttempt(),
                  failed("PAM_SERVICE_ERR", "Challenge request didn't pass")},
                 false, std::nullopt},
        AuthCase{"CertAndPassForeignCertificate", kCertAndPassForeign, {}, {kPin, kPassword}, PAM_AUTH_ERR,
                 {kPinPrompt}, {kContactAdministrator},
                 {attempt(), loggedIn(), localCertAttempt(), failed("PAM_AUTH_ERR", "Challenge request didn't pass")},
                 false, kPin},
        AuthCase{"CertOnlyRecordsDisagree", kCertOnlyDisagreeing, {}, {kPin, kPassword}, PAM_SERVICE_ERR, {},
                 {kMismatchText}, {failed("PAM_SERVICE_ERR", kMismatchText)}, false, std::nullopt},
        AuthCase{"CertAndPassRecordsDisagree", kCertAndPassDisagreeing, {}, {kPassword}, PAM_SUCCESS,
                 {kPasswordPrompt}, {kMismatchText}, {failed("PAM_AUTH_ERR", kMismatchText)}, false, std::nullopt}),
    [](const ::testing::TestParamInfo<AuthCase>& testCase) { return testCase.param.name; });

TEST_F(Authentication, APresetAuthTokIsThePinWithoutAPrompt)
{
    registerAccount(kCertOnly);
    ::setenv("PAM_AUTHTOK", kPin, 1);
    // No answers are supplied, so a prompt could not be met; the PIN can only come from the
    // environment variable set above. The service is a separate one for this case.
    const Outcome outcome = authenticate({}, "kx-preset");
    EXPECT_EQ(outcome.result, PAM_SUCCESS);
    EXPECT_THAT(outcome.secretPrompts, IsEmpty());
    EXPECT_EQ(loginInfo(), kLoginInfo);
}

// The system's PAM client through the same stack: the PIN logs on to the
// token account; with the other policy an empty PIN passes on to the
// password.
TEST_F(Authentication, PamtesterLogsOnWithThePinOrWithThePassword)
{
    registerAccount(kCertOnly);
    // The newline ends the typed line, as the Enter key would at a terminal.
    const auto withPin = KestrixTest::pamtester("kx-auth", kUser, "authenticate", std::string(kPin) + "\n");
    EXPECT_EQ(withPin.status, 0) << withPin.output;
    EXPECT_THAT(withPin.output, ::testing::HasSubstr("successfully authenticated"));
    // The right password follows the wrong PIN on purpose: if the stack went on to the password,
    // the client would succeed and the status would be 0.
    const auto wrongPin = KestrixTest::pamtester("kx-auth", kUser, "authenticate",
                                                 std::string(kWrongPin) + "\n" + kPassword + "\n");
    EXPECT_NE(wrongPin.status, 0) << wrongPin.output;
    EXPECT_THAT(wrongPin.output, ::testing::HasSubstr(kWrongPinText));

    // Switches the policy in the host's records only, without a new registration. at(0) throws if
    // the registration above stored no user, instead of touching memory out of range.
    std::vector<Kestrix::LocalUserDesc> hostRecords = Kestrix::loadLocalUsers();
    hostRecords.at(0).loginPolicy = LoginPolicy::CertAndPass;
    Kestrix::saveLocalUsers(hostRecords);
    // The leading newline is the empty PIN; the password is the second line.
    const auto withPassword =
        KestrixTest::pamtester("kx-auth", kUser, "authenticate", std::string("\n") + kPassword + "\n");
    EXPECT_EQ(withPassword.status, 0) << withPassword.output;
    EXPECT_THAT(withPassword.output, ::testing::HasSubstr("successfully authenticated"));
}

// The maker's token that wants a touch before it signs says so first.
TEST_F(Authentication, ATouchTokenAsksForTheTouch)
{
    // The fixture's token leaves slot 0 before the touch token takes its place. The registration
    // comes after the exchange so that the account belongs to the token that is in the slot at
    // logon.
    directory().remove(0);
    directory().addToken("touch", TestToken::Presets::vondrelQuill3Touch("0000000B"));
    directory().insert(0, "touch");
    registerAccount(kCertOnly);
    const Outcome outcome = authenticate({kPin});
    EXPECT_EQ(outcome.result, PAM_SUCCESS);
    // Exactly one text: the touch is announced once, and no expiry warning is mixed in.
    EXPECT_THAT(outcome.information, ElementsAre("Touch the token when the LED starts blinking rapidly"));
}

struct ExpiryCase {
    std::string name;
    // Handed to the registration as the certificate's remaining days.
    int daysLeft;
    // Empty when no warning is due; a warning never changes the result, which is PAM_SUCCESS for
    // each row.
    std::vector<std::string> information;
};

class ExpiryWarning : public Authentication, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(ExpiryWarning, FromTwentyNineDaysLeftToTheLastDay)
{
    const ExpiryCase& testCase = GetParam();
    // A copy, since kCertOnly is shared by the other tests and only the days differ here.
    Registration registration = kCertOnly;
    registration.daysLeft = testCase.daysLeft;
    registerAccount(registration);
    const Outcome outcome = authenticate({kPin});
    EXPECT_EQ(outcome.result, PAM_SUCCESS);
    EXPECT_EQ(outcome.information, testCase.information);
}

// The rows stand on the edges: 29 is the largest number that warns, 30 is already silent, and 0
// has a wording of its own instead of "in 0 days".
INSTANTIATE_TEST_SUITE_P(
    Days, ExpiryWarning,
    ::testing::Values(ExpiryCase{"TwentyNine", 29, {"Current user certificate will expire in 29 days"}},
                      ExpiryCase{"Thirty", 30, {}},
                      ExpiryCase{"Zero", 0, {"Current user certificate is expiring today"}}),
    [](const ::testing::TestParamInfo<ExpiryCase>& testCase) { return testCase.param.name; });

// The caches go at the start of every authentication: the second asks for
// the PIN again, the token checks it again, and its refusal takes the login
// information the first left.
TEST_F(Authentication, ASecondAuthenticationOnOneHandleAsksAndChecksAgain)
{
    registerAccount(kCertOnly);
    // One answer for each of the two calls. The conversation is declared before the transaction,
    // so it is destroyed after it.
    Conversation conversation({kPin, kWrongPin});
    PamTransaction transaction("kx-auth", kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    // Has to be looked at between the calls, since the second one is expected to remove it.
    EXPECT_EQ(loginInfo(), kLoginInfo);
    EXPECT_EQ(transaction.authenticate(), PAM_SERVICE_ERR);
    // The conversation collects over both calls: two prompts prove that the first PIN was not
    // reused, and the single error belongs to the second call.
    EXPECT_THAT(conversation.secretPrompts, ElementsAre(kPinPrompt, kPinPrompt));
    EXPECT_THAT(conversation.errors, ElementsAre(kWrongPinText));
    EXPECT_EQ(loginInfo(), std::nullopt);
    // One, not zero: the wrong PIN reached the token and was counted there, rather than being
    // compared with something kept in memory.
    EXPECT_EQ(directory().token(kTokenName).user.failedAttempts, 1u);
}

// Right, wrong, right: the middle round shows that login information from the round before does
// not survive a refusal, the last that a refusal does not spoil the next logon.
TEST_F(Authentication, TransactionsOneAfterTheOther)
{
    registerAccount(kCertOnly);
    for (const auto& [pin, result] : {std::pair{kPin, PAM_SUCCESS}, std::pair{kWrongPin, PAM_SERVICE_ERR},
                                      std::pair{kPin, PAM_SUCCESS}}) {
        // Names the PIN of the round in a failure message, as the loop repeats the same lines.
        SCOPED_TRACE(pin);
        EXPECT_EQ(authenticate({pin}).result, result);
        EXPECT_EQ(loginInfo().has_value(), result == PAM_SUCCESS);
    }
}

// The token's login belongs to the whole process: while one transaction
// holds the token logged in, another one's PIN must still be checked by the
// token, and a wrong one refused.
TEST_F(Authentication, OverlappingTransactionsEachHaveTheirPinChecked)
{
    registerAccount(kCertOnly);
    Conversation first({kPin});
    // Stays open to the end of the test, so the later transactions run while this one is still
    // alive.
    PamTransaction holding("kx-auth", kUser, first);
    ASSERT_EQ(holding.authenticate(), PAM_SUCCESS);
    {
        // The block ends the overlapping transaction before the third begins, while the first
        // remains open.
        Conversation second({kWrongPin});
        PamTransaction overlapping("kx-auth", kUser, second);
        EXPECT_EQ(overlapping.authenticate(), PAM_SERVICE_ERR);
        EXPECT_THAT(second.errors, ElementsAre(kWrongPinText));
    }
    // The count proves that the token itself judged the second PIN. Had the existing login been
    // taken as good enough, it would still be 0.
    EXPECT_EQ(directory().token(kTokenName).user.failedAttempts, 1u);
    Conversation third({kPin});
    PamTransaction again("kx-auth", kUser, third);
    EXPECT_EQ(again.authenticate(), PAM_SUCCESS);
    // The first transaction's later calls still reach its module object.
    EXPECT_EQ(holding.acctMgmt(), PAM_SUCCESS);
}

} // namespace
