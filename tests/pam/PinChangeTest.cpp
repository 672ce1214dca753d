// A token that still holds its initial PIN, through the real module: the
// account check sends the user to a password change, whose dialogue puts a
// new PIN on the token, or leaves the old one there when it fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "AuthenticationFixture.h"

namespace {

using namespace AuthTest;
using AuthTest::PrintTo;
using ::testing::Contains;
using ::testing::HasSubstr;

// Takes a token marked as holding its initial PIN through logon, account check and password
// change, and checks the prompts, the error texts and the state of the token afterwards. The
// dialogue rows use a service of the module's own and vary the answers and the token, while the
// broken changes use the suite's whole stack to see that no later module takes over. The order
// within a transaction matters, because a change without a logon before it is ignored. Which PIN
// the token holds in the end is found out by logging on again.
constexpr const char* kNewPin = "24681357";
constexpr const char* kNewPinPrompt = "New PIN-code: ";
constexpr const char* kRetypePrompt = "Retype new PIN-code: ";
constexpr const char* kChangeDefaultPin = "You should change the default PIN-code";
constexpr const char* kNotChanged = "Couldn't change PIN-code";
constexpr const char* kSame = "New and old PIN-code are same";
constexpr const char* kStillDefault = "New PIN-code is default";

class PinChange : public Authentication {
protected:
    void SetUp() override
    {
        Authentication::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // setup would go on without a prepared fixture.
        if (IsSkipped()) {
            return;
        }
        registerAccount(kCertOnly);
        // This mark is what makes the account check answer PAM_NEW_AUTHTOK_REQD; a successful
        // change clears it.
        directory().updateToken(kTokenName, [](TestToken::TokenState& token) { token.user.toBeChanged = true; });
    }

    // Whether the token takes the PIN now, in a transaction of its own.
    static bool tokenTakes(const std::string& pin) { return authenticate({pin}).result == PAM_SUCCESS; }
};

// One run of the dialogue. setUp prepares the token before the logon, errors lists the texts in
// the order they are shown, and the last two fields give the PIN the token must take afterwards
// and whether it still counts as initial.
struct DialogueCase {
    std::string name;
    std::function<void(TestToken::ModuleDirectory&)> setUp;
    // The answers after the logon's PIN, two for each attempt.
    std::vector<std::optional<std::string>> answers;
    int result;
    std::vector<std::string> errors;
    std::string pinAfter;
    bool initialAfter;
};

class PinDialogue : public PinChange, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(PinDialogue, ReplacesTheInitialPinOrLeavesTheOldOne)
{
    const DialogueCase& testCase = GetParam();
    testCase.setUp(directory());
    // The logon uses up the first answer, so the row's own answers start with the dialogue.
    std::vector<std::optional<std::string>> answers{kPin};
    answers.insert(answers.end(), testCase.answers.begin(), testCase.answers.end());
    Conversation conversation(answers);
    {
        // The block ends the transaction, and with it runs the modules' cleanups, before the token
        // is examined.
        PamTransaction transaction(kDirectService, kUser, conversation);
        ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
        EXPECT_EQ(transaction.acctMgmt(), PAM_NEW_AUTHTOK_REQD);
        EXPECT_THAT(conversation.information, ElementsAre(kChangeDefaultPin));
        EXPECT_EQ(transaction.chauthtok(), testCase.result) << pam_strerror(nullptr, testCase.result);
    }
    // Asked in the update phase only, two prompts an attempt.
    std::vector<std::string> prompts{kPinPrompt};
    // Two answers make one attempt. The mismatch row has four, so five prompts are expected in
    // all: the logon's and two pairs. A prompt in the preliminary phase or an attempt too many
    // would make the lists differ.
    for (std::size_t i = 0; i < testCase.answers.size(); i += 2) {
        prompts.insert(prompts.end(), {kNewPinPrompt, kRetypePrompt});
    }
    EXPECT_EQ(conversation.secretPrompts, prompts);
    EXPECT_EQ(conversation.errors, testCase.errors);
    EXPECT_EQ(directory().token(kTokenName).user.toBeChanged, testCase.initialAfter);
    directory().clearFaults();
    EXPECT_TRUE(tokenTakes(testCase.pinAfter));
}

// Answers each PIN's two prompts alike: one PIN gives two entries, three give six.
std::vector<std::optional<std::string>> twice(std::initializer_list<const char*> pins)
{
    std::vector<std::optional<std::string>> answers;
    for (const char* pin : pins) {
        answers.insert(answers.end(), {pin, pin});
    }
    return answers;
}

// Rows without preparation need a real function here, since calling an empty std::function throws.
void nothing(TestToken::ModuleDirectory&) {}

// The dialogue allows three attempts. After the first two failures only the reason is shown and
// the user is asked again; after the third comes "Couldn't change PIN-code" and then the reason,
// hence four errors for three attempts. In the mismatch row the first pair differs and the second
// matches, so one error is followed by success.
INSTANTIATE_TEST_SUITE_P(
    Cases, PinDialogue,
    ::testing::Values(
        DialogueCase{"Changed", nothing, twice({kNewPin}), PAM_SUCCESS, {}, kNewPin, false},
        DialogueCase{"AMismatchIsAskedAgain", nothing, {kNewPin, "13572468", kNewPin, kNewPin}, PAM_SUCCESS,
                     {"PIN-codes don't match"}, kNewPin, false},
        DialogueCase{"TheOldPinAsNewThreeTimes", nothing, twice({kPin, kPin, kPin}), PAM_AUTHTOK_ERR,
                     {kSame, kSame, kNotChanged, kSame}, kPin, true},
        // The old PIN goes back on the token after each attempt.
        DialogueCase{"ANewPinTheTokenStillTakesForInitial",
                     [](TestToken::ModuleDirectory& directory) {
                         // The token accepts the new PIN but keeps its initial mark, so each
                         // attempt counts as failed although the PIN was set.
                         directory.updateToken(kTokenName,
                                               [](TestToken::TokenState& token) { token.userPinStaysInitial = true; });
                     },
                     twice({kNewPin, "13572468", "11335577"}), PAM_AUTHTOK_ERR,
                     {kStillDefault, kStillDefault, kNotChanged, kStillDefault}, kPin, true},
        DialogueCase{"ATokenThatKeepsPinChangesForTheAdministrator",
                     [](TestToken::ModuleDirectory& directory) {
                         // This refusal ends the dialogue after one attempt, since another PIN
                         // wouldn't help: a single pair of answers is scripted, and both error
                         // lines come at once.
                         directory.addFault("C_SetPIN", CKR_USER_NOT_LOGGED_IN, 1, 0);
                     },
                     twice({kNewPin}), PAM_AUTHTOK_ERR,
                     {kNotChanged, "PIN-code can only be changed by the Administrator"}, kPin, true},
        DialogueCase{"APolicyRefusalWithItsText",
                     [](TestToken::ModuleDirectory& directory) {
                         directory.updateToken(kTokenName, [](TestToken::TokenState& token) {
                             TestToken::Presets::PinPolicyRules policy;
                             // The first PIN has 8 characters and is refused; the second has
                             // exactly 10, so it also shows that the minimum itself is allowed.
                             policy.minLength = 10;
                             token.addObject(TestToken::Presets::pinPolicyObject(policy));
                         });
                     },
                     twice({kNewPin, "2468013579"}), PAM_SUCCESS,
                     {"New PIN-code doesn't comply with PIN-code policy: PIN-code must contain at least 10 "
                      "characters"},
                     "2468013579", false}),
    [](const ::testing::TestParamInfo<DialogueCase>& testCase) { return testCase.param.name; });

// The change that account management demanded fails, whatever the token
// answers or however it goes: the stack ends there, and pam_unix never gets
// to change the Unix password in place of the PIN.
struct BrokenChange {
    std::string name;
    // Runs between the account check and the change, so the change has already been demanded when
    // the token breaks.
    std::function<void(TestToken::ModuleDirectory&)> breakToken;
    // True if the token was really removed and has to be inserted again before it can be checked.
    bool pulled;
};

// Returns the account's whole shadow line, not only the hash, so a new date of last change would
// show as well. getent runs without the wrapper's variables.
std::string shadowHash()
{
    return KestrixTest::shell(std::string("env -u LD_PRELOAD -u PAM_WRAPPER getent shadow ") + kUser).output;
}

class ForcedChangeFails : public PinChange, public ::testing::WithParamInterface<BrokenChange> {};

TEST_P(ForcedChangeFails, EndsTheStack)
{
    const std::string unixPassword = "Unix-New-Pass-7";
    std::vector<std::optional<std::string>> answers{kPin};
    // Answers for all three attempts are supplied, so a module that wrongly asked again would not
    // be stopped by a missing answer.
    for (const auto& pin : twice({kNewPin, "13572468", "11335577"})) {
        answers.push_back(pin);
    }
    // If the stack went on to pam_unix, these answers would let it set a new Unix password, and
    // the comparison of the shadow lines would show it.
    answers.insert(answers.end(), {unixPassword, unixPassword, unixPassword});
    const std::string hashBefore = shadowHash();
    Conversation conversation(answers);
    {
        PamTransaction transaction("kx-auth", kUser, conversation);
        ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
        EXPECT_EQ(transaction.acctMgmt(), PAM_NEW_AUTHTOK_REQD);
        GetParam().breakToken(directory());
        // The flag limits the change to expired tokens, as a login program asks for it after
        // PAM_NEW_AUTHTOK_REQD.
        EXPECT_EQ(transaction.chauthtok(PAM_CHANGE_EXPIRED_AUTHTOK), PAM_AUTHTOK_ERR);
    }
    // The module's own prompts speak of a PIN-code, so the word "password" gives away another
    // module's prompt.
    for (const std::string& prompt : conversation.secretPrompts) {
        EXPECT_THAT(prompt, ::testing::Not(HasSubstr("password"))) << prompt;
    }
    EXPECT_THAT(conversation.errors, ::testing::Not(IsEmpty()));
    EXPECT_EQ(shadowHash(), hashBefore);
    directory().clearFaults();
    // Back into slot 0, from which the row removed it; the logon below needs it there.
    if (GetParam().pulled) {
        directory().insert(0, kTokenName);
    }
    EXPECT_TRUE(directory().token(kTokenName).user.toBeChanged);
    EXPECT_TRUE(tokenTakes(kPin));
}

// The first three rows let the token fail in C_SetPIN, in the middle of the change; the last takes
// it out before the change begins.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ForcedChangeFails,
    ::testing::Values(
        BrokenChange{"NotPresent",
                     [](TestToken::ModuleDirectory& directory) {
                         directory.addFault("C_SetPIN", CKR_TOKEN_NOT_PRESENT, 1, 0);
                     },
                     false},
        BrokenChange{"DeviceRemoved",
                     [](TestToken::ModuleDirectory& directory) {
                         directory.addFault("C_SetPIN", CKR_DEVICE_REMOVED, 1, 0);
                     },
                     false},
        BrokenChange{"DeviceError",
                     [](TestToken::ModuleDirectory& directory) {
                         directory.addFault("C_SetPIN", CKR_DEVICE_ERROR, 1, 0);
                     },
                     false},
        BrokenChange{"PulledBeforeTheChange", [](TestToken::ModuleDirectory& directory) { directory.remove(0); },
                     true}),
    [](const ::testing::TestParamInfo<BrokenChange>& testCase) { return testCase.param.name; });

// Through pamtester and the suite's stack: the pulled token's change fails
// the run.
TEST_F(PinChange, PamtesterFailsWhenTheTokenIsPulledDuringTheChange)
{
    directory().addFault("C_SetPIN", CKR_DEVICE_REMOVED, 1, 0);
    // pamtester reads one answer from each line: the logon PIN, three pairs of new PINs, then a
    // Unix password twice in case the stack goes on.
    const auto run =
        KestrixTest::pamtester("kx-auth", kUser, "authenticate chauthtok",
                               std::string(kPin) + "\n" + kNewPin + "\n" + kNewPin + "\n" + "13572468\n13572468\n" +
                                   "11335577\n11335577\nUnix-New-Pass-7\nUnix-New-Pass-7\n");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_THAT(run.output, ::testing::Not(HasSubstr("New password")));
    directory().clearFaults();
    EXPECT_TRUE(directory().token(kTokenName).user.toBeChanged);
}

// The system's PAM client through the suite's stack: its account check
// fails on the demanded change, then a run that goes on to the change.
TEST_F(PinChange, PamtesterLogsOnAndChangesTheInitialPin)
{
    // This run stops at the account check and changes nothing, so the next one can log on with the
    // old PIN again.
    const auto check = KestrixTest::pamtester("kx-auth", kUser, "authenticate acct_mgmt", std::string(kPin) + "\n");
    EXPECT_NE(check.status, 0) << check.output;
    EXPECT_THAT(check.output, HasSubstr(kChangeDefaultPin));
    const auto run = KestrixTest::pamtester("kx-auth", kUser, "authenticate chauthtok",
                                            std::string(kPin) + "\n" + kNewPin + "\n" + kNewPin + "\n");
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* text : {kNewPinPrompt, kRetypePrompt, "Change completed successfully"}) {
        EXPECT_THAT(run.output, HasSubstr(text));
    }
    EXPECT_FALSE(directory().token(kTokenName).user.toBeChanged);
    EXPECT_TRUE(tokenTakes(kNewPin));
    EXPECT_THAT(KestrixTest::LogCollector::recordsWhenThere(4),
                Contains(HasSubstr(std::string("Successful PIN-code change on token(") + kTokenId + ")")));
}

// The prelim phase asks nothing: a password change without a logon first
// leaves a certificate account's token alone.
TEST_F(PinChange, WithoutALogonTheChangeLeavesTheTokenAlone)
{
    // Both answers would serve a dialogue that started by mistake, so the unchanged mark on the
    // token means that none took place.
    Conversation conversation({kNewPin, kNewPin});
    PamTransaction transaction(kDirectService, kUser, conversation);
    EXPECT_EQ(transaction.chauthtok(), kIgnored);
    EXPECT_THAT(conversation.secretPrompts, IsEmpty());
    EXPECT_TRUE(directory().token(kTokenName).user.toBeChanged);
}

} // namespace
