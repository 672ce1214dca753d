// The roads of the authentication that end in the account lookup, or in a
// nested stack that refuses, through the real module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AuthenticationFixture.h"

namespace {

using namespace AuthTest;
using AuthTest::PrintTo;

// The roads that end before a nested stack runs, or in a nested stack that
// refuses: the lookup's failures and the accounts whose proof is a nested
// stack's.
struct RoadCase {
    // Becomes the test's suffix through the generator at the end of the table, so it has to be
    // unique and made of letters, digits or underscores.
    std::string name;
    std::string service;
    // Must be an account that getpwnam finds: its uid picks the login_info path that the test
    // looks at.
    std::string user;
    // Runs in the test body, after the fixture's own set-up and before the login, so a row can
    // change a token after registering accounts on it.
    std::function<void(TestToken::ModuleDirectory&)> setUp;
    // Handed over in order. A row may hold more answers than are asked for: LocalStrongPassword
    // offers a password after the PIN but expects the PIN prompt alone, which proves the stack
    // stopped there.
    std::vector<std::optional<std::string>> answers;
    // The result of the whole stack, not of the module. NoHostRecord expects PAM_SUCCESS although
    // the module logs PAM_USER_UNKNOWN, because the password asked for afterwards is right.
    int stackResult;
    // Prompts and errors are compared as whole lists, so an empty list means that nothing of the
    // kind may appear.
    std::vector<std::string> echoedPrompts;
    std::vector<std::string> secretPrompts;
    std::vector<std::string> errors;
    // "INFO: text" or "ERROR: text".
    std::vector<std::string> logLines;
};

class Roads : public Authentication, public ::testing::WithParamInterface<RoadCase> {};

// What must not succeed is the token login itself. The stack may still succeed by password, so the
// proof lies in the logged code and in the absent or empty login_info.
TEST_P(Roads, EndInTheFailureTableAndNeverInSuccess)
{
    const RoadCase& testCase = GetParam();
    testCase.setUp(directory());
    const Outcome outcome = authenticate(testCase.answers, testCase.service, testCase.user);
    EXPECT_EQ(outcome.result, testCase.stackResult) << pam_strerror(nullptr, outcome.result);
    EXPECT_EQ(outcome.echoedPrompts, testCase.echoedPrompts);
    EXPECT_EQ(outcome.secretPrompts, testCase.secretPrompts);
    EXPECT_EQ(outcome.errors, testCase.errors);
    std::vector<std::string> expectedLines;
    for (const std::string& line : testCase.logLines) {
        // Only the first ": " separates the level, since the texts hold more of them. "INFO: text"
        // for kx-auth turns into the prefix, "INFO: ", "[kx-auth:auth -> user] " and "text". Each
        // line needs a level: without the separator npos + 2 wraps to 1 and the line is cut after
        // its first character.
        const auto colon = line.find(": ");
        expectedLines.push_back(KestrixTest::LogCollector::pamPrefix() + line.substr(0, colon + 2) + "[" +
                                testCase.service + ":auth -> " + testCase.user + "] " + line.substr(colon + 2));
    }
    EXPECT_EQ(KestrixTest::LogCollector::recordsWhenThere(expectedLines.size()), expectedLines);
    // No record: at most the user's empty file.
    const fs::path record = "/run/user/kestrix/" + std::to_string(::getpwnam(testCase.user.c_str())->pw_uid) + "/login_info";
    // The order matters: fs::file_size throws for a file that doesn't exist, so existence is
    // tested first.
    EXPECT_TRUE(!fs::exists(record) || fs::file_size(record) == 0);
}

// The sssd stand-in, told nothing, refuses.
const std::string kNestedFailure = "Error in pam_sss has occurred: Authentication failure";

// Gives level and text only; the test body puts the service and user in between. The local strong
// password row uses it too, as the wording is the same for both kinds of account.
std::string domainAttempt(const std::string& tokenId, const std::string& user)
{
    return "INFO: token authentication attempt with token-id " + tokenId + " for user " + user;
}

// The code is the one the module reports, written as text, and may differ from the row's
// stackResult. It serves local accounts as well.
std::string domainFailure(const std::string& user, const std::string& code, const std::string& what)
{
    return "INFO: unsuccessful authentication for user " + user + " with error code " + code + ": " + what;
}

// Expected twice in the row TwoTokensAtLogin: as the message to the user and as the reason in the
// log line.
const std::string kMultipleRecords = "Multiple copies of the same domain account record detected. Make sure there "
                                     "are no duplicate domain account records on connected tokens";

// The rows fall into two groups. Where the module gives up before a PIN is asked for, it logs
// PAM_USER_UNKNOWN or PAM_IGNORE, the stack goes on to the password prompt and ends in
// PAM_SUCCESS. Where the PIN was already accepted, the result is PAM_SERVICE_ERR, the user is told
// to contact the administrator and the password left in the answers is never asked for.
INSTANTIATE_TEST_SUITE_P(
    BeforeAndAtNestedStacks, Roads,
    ::testing::Values(
        RoadCase{"NoHostRecord", "kx-auth", kUser,
                 [](TestToken::ModuleDirectory&) {
                     // The account is given for the token alone, without the host entry that the
                     // next row passes as a third argument. The lookup fails before any PIN
                     // prompt, so no attempt line is expected either.
                     registerOnTokens({kTokenId}, {kUser, Kestrix::HostId{kHostId}, AuthType::Cert,
                                                   Kestrix::DisconnectAction::Lock, kObjectId});
                 },
                 {kPassword}, PAM_SUCCESS, {}, {kPasswordPrompt}, {},
                 {domainFailure(kUser, "PAM_USER_UNKNOWN", "Can't find record on host to auth user via smart-card")}},
        // The strong password needs its object on the token: a hard refusal.
        RoadCase{"LocalStrongPassword", "kx-auth", kUser,
                 [](TestToken::ModuleDirectory&) {
                     // Token and host entries agree on object and type, so the lookup passes and
                     // the PIN is accepted. Only then does the missing password object end the
                     // login.
                     registerOnTokens({kTokenId},
                                      {kUser, Kestrix::HostId{kHostId}, AuthType::Passwd,
                                       Kestrix::DisconnectAction::Lock, kObjectId},
                                      {{kUser, kTokenId, kObjectId, AuthType::Passwd, "", LoginPolicy::None}});
                 },
                 {kPin, kPassword}, PAM_SERVICE_ERR, {}, {kPinPrompt}, {kContactAdministrator},
                 {domainAttempt(kTokenId, kUser), "INFO: " + loggedIn(),
                  std::string("INFO: local password authentication attempt for user ") + kUser,
                  domainFailure(kUser, "PAM_SERVICE_ERR", "No strong password object found on token")}},
        // A failure after the PIN ends the stack: no later module is given
        // the PIN for a password.
        RoadCase{"DomainCertificate", "kx-auth", kDomainUser,
                 [](TestToken::ModuleDirectory&) { registerOnTokens({kTokenId}, domainRecord()); },
                 {kPin, kPassword}, PAM_SERVICE_ERR, {}, {kPinPrompt}, {kContactAdministrator},
                 {domainAttempt(kTokenId, kDomainUser), "INFO: " + loggedIn(),
                  std::string("INFO: domain cert authentication attempt for user ") + kDomainUser,
                  domainFailure(kDomainUser, "PAM_SERVICE_ERR", kNestedFailure)}},
        RoadCase{"DomainTokenWithoutLabel", "kx-auth", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     registerOnTokens({kTokenId}, domainRecord());
                     // The label is blanked after the registration. The login with the PIN still
                     // succeeds, and the expected reason is the label's own text rather than
                     // kNestedFailure.
                     directory.updateToken(kTokenName, [](TestToken::TokenState& token) { token.label = " "; });
                 },
                 {kPin, kPassword}, PAM_SERVICE_ERR, {}, {kPinPrompt}, {kContactAdministrator},
                 {domainAttempt(kTokenId, kDomainUser), "INFO: " + loggedIn(),
                  std::string("INFO: domain cert authentication attempt for user ") + kDomainUser,
                  domainFailure(kDomainUser, "PAM_SERVICE_ERR", "Token label is empty or contains invalid characters")}},
        RoadCase{"NameWithTwoAts", "kx-auth", kTwoAtUser,
                 [](TestToken::ModuleDirectory&) {
                     // The expected lines match those of DomainCertificate: a second "@" in the
                     // name doesn't stop the module earlier, and the refusal is still the nested
                     // stack's.
                     registerOnTokens({kTokenId}, domainRecord("kxdom", "corp@example"));
                 },
                 {kPin, kPassword}, PAM_SERVICE_ERR, {}, {kPinPrompt}, {kContactAdministrator},
                 {domainAttempt(kTokenId, kTwoAtUser), "INFO: " + loggedIn(),
                  std::string("INFO: domain cert authentication attempt for user ") + kTwoAtUser,
                  domainFailure(kTwoAtUser, "PAM_SERVICE_ERR", kNestedFailure)}},
        RoadCase{"BrokenUsersDescription", "kx-auth", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     // No token id is listed, unlike in the other rows, so the description on the
                     // token is the handmade one below.
                     registerOnTokens({}, domainRecord());
                     directory.updateToken(kTokenName, [](TestToken::TokenState& token) {
                         // The object is public, so it can be read before any PIN is given. The
                         // parser's column follows from the value: the brace is column 1, "not"
                         // with its quotes 2 to 6, the colon 7, the space 8, and the bare j fails
                         // at column 9. Changing this text changes the expected log line.
                         token.addObject({{CKA_CLASS, TestToken::Attr::ulong(CKO_DATA)},
                                          {CKA_TOKEN, TestToken::Attr::boolean(true)},
                                          {CKA_PRIVATE, TestToken::Attr::boolean(false)},
                                          {CKA_LABEL, TestToken::Attr::text("publicAuthDesc")},
                                          {CKA_VALUE, TestToken::Attr::text("{\"not\": json")}});
                     });
                 },
                 {kPassword}, PAM_SUCCESS, {}, {kPasswordPrompt}, {kContactAdministrator},
                 {"ERROR: Token 0000000011 was skipped: Couldn't parse the account records on the token: "
                  "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while parsing "
                  "value - invalid literal; last read: '\"not\": j'",
                  domainFailure(kDomainUser, "PAM_IGNORE", "Couldn't parse the account records on the token")}},
        RoadCase{"TwoTokensAtLogin", "login", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     // The second token goes in first because the next call registers the same
                     // record on both ids. At the login service this duplicate ends the lookup
                     // without a question about which token is meant.
                     insertSecondToken(directory);
                     registerOnTokens({kTokenId, kSecondTokenId}, domainRecord());
                 },
                 {kPassword}, PAM_SUCCESS, {}, {kPasswordPrompt}, {kMultipleRecords},
                 {domainFailure(kDomainUser, "PAM_USER_UNKNOWN", kMultipleRecords)}},
        RoadCase{"TwoTokensInTheGreeterAnEmptyId", "fly-dm", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     // The tokens are set up as in TwoTokensAtLogin; only the service differs, and
                     // here the user is asked for an id, with echo. The empty string answers that
                     // prompt, and the password is left for the next one.
                     insertSecondToken(directory);
                     registerOnTokens({kTokenId, kSecondTokenId}, domainRecord());
                 },
                 {"", kPassword}, PAM_SUCCESS, {"Token Id: "}, {kPasswordPrompt}, {kContactAdministrator},
                 {domainFailure(kDomainUser, "PAM_IGNORE", "No token ID was provided")}},
        RoadCase{"TwoTokensInTheGreeterAWrongId", "fly-dm", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     // "11" is the tail of 0000000011, the id logged in BrokenUsersDescription, so
                     // an id without its leading zeros is not accepted. Unlike the empty id, this
                     // one brings no error message to the user.
                     insertSecondToken(directory);
                     registerOnTokens({kTokenId, kSecondTokenId}, domainRecord());
                 },
                 {"11", kPassword}, PAM_SUCCESS, {"Token Id: "}, {kPasswordPrompt}, {},
                 {domainFailure(kDomainUser, "PAM_IGNORE", "Token with provided token ID was not found")}},
        RoadCase{"TwoTokensInTheGreeterTheSecondId", "fly-dm", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     // The second id is chosen to show that the answer really picks the token:
                     // both token lines must name it, so the success line is written out instead
                     // of taken from loggedIn(). From there the road is that of a single token.
                     insertSecondToken(directory);
                     registerOnTokens({kTokenId, kSecondTokenId}, domainRecord());
                 },
                 {kSecondTokenId, kPin, kPassword}, PAM_SERVICE_ERR, {"Token Id: "}, {kPinPrompt},
                 {kContactAdministrator},
                 {domainAttempt(kSecondTokenId, kDomainUser),
                  std::string("INFO: Successful token authentication with token-id ") + kSecondTokenId,
                  std::string("INFO: domain cert authentication attempt for user ") + kDomainUser,
                  domainFailure(kDomainUser, "PAM_SERVICE_ERR", kNestedFailure)}}),
    [](const ::testing::TestParamInfo<RoadCase>& testCase) { return testCase.param.name; });


} // namespace
