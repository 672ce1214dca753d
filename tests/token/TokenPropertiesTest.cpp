// What the token object reads of a token: the retry counters of every
// token kind, the PIN policy's minimum length, the label rules and the touch
// test.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "TokenObjectFixture.h"
#include "token/LabelCheck.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

using namespace TokenTest;
using TestToken::ModuleVariant;
using TestToken::TokenState;
using vondrel::pkcs11::TokenKind;
using TokenTest::PrintTo;

// Retry counters per token kind.
struct CounterCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits.
    const char* name;
    // A function and not a ready state, so the preset is built when the test runs and not during
    // static initialisation. The captureless lambdas in the table convert to this pointer.
    TokenState (*preset)();
    TokenKind kind;
    CK_ULONG userFailed;
    CK_ULONG soFailed;
    // No value means that the object cannot tell the count, which is different from 0, where the
    // PIN has no tries left.
    std::optional<CK_ULONG> userLeft;
    std::optional<CK_ULONG> adminLeft;
};

// Where a count is known, it is the maximum of 10 less the failures: Quill2 with 3 and 1 failures
// has 7 and 9 left, Relay with 10 and 10 has none. JaCartaGost tells only the user's count,
// YubiKey and the unknown kind tell neither, whatever failures the state holds.
const CounterCase kCounterCases[] = {
    {"Quill2", [] { return Presets::vondrelQuill2(); }, TokenKind::vondrelQuill2, 3, 1, 7, 9},
    {"Quill3", [] { return Presets::vondrelQuill3(); }, TokenKind::vondrelQuill3, 0, 4, 10, 6},
    {"Pebble", [] { return Presets::vondrelPebble(); }, TokenKind::vondrelPebble, 9, 0, 1, 10},
    {"Relay", [] { return Presets::vondrelRelay(); }, TokenKind::vondrelRelay, 10, 10, 0, 0},
    {"JaCartaGost", [] { return Presets::jacartaGost(); }, TokenKind::jacartaGost, 4, 3, 6, std::nullopt},
    // More failures on record than the maximum: none left, not a wrap-around.
    {"JaCartaGostOverCounted", [] { return Presets::jacartaGost(); }, TokenKind::jacartaGost, 12, 0, 0,
     std::nullopt},
    {"JaCartaPki", [] { return Presets::jacartaLaser(); }, TokenKind::jacartaPki, 2, 5, 8, 5},
    {"YubiKey", [] { return Presets::yubiKey(); }, TokenKind::yubikey, 1, 1, std::nullopt, std::nullopt},
    {"Unsupported", [] { return Presets::unsupportedToken(); }, TokenKind::unknown, 1, 1, std::nullopt,
     std::nullopt},
};

// Joins the fixture that provides make() with the interface that provides GetParam().
class RetryCounterTest : public TokenObjectFixture, public testing::WithParamInterface<CounterCase> {};

TEST_P(RetryCounterTest, CountComesFromTheKindsSource)
{
    const CounterCase& testCase = GetParam();
    TokenState state = testCase.preset();
    // The failures go into the state before make(), so the token has them on record from the start
    // and no wrong login is needed to produce them.
    state.user.failedAttempts = testCase.userFailed;
    state.so.failedAttempts = testCase.soFailed;
    Token& token = make(state);
    // The kind decides where the counters are read, so it is checked first: a wrong kind here
    // explains wrong counts below.
    EXPECT_EQ(token.kind(), testCase.kind);
    EXPECT_EQ(token.userPinRetriesLeft(), testCase.userLeft);
    EXPECT_EQ(token.adminPinRetriesLeft(), testCase.adminLeft);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RetryCounterTest, testing::ValuesIn(kCounterCases),
                         [](const testing::TestParamInfo<CounterCase>& testCase) { return testCase.param.name; });

// The maker's PIN policy object and its minimum length.
struct PolicyCase {
    const char* name;
    // Each entry becomes one policy object on the token, so the length of this list is the number
    // of objects found.
    std::vector<Presets::PinPolicyRules> policies;
    std::optional<std::uint8_t> minimum;  // none: refused with the message below
    // Null when a minimum is expected, since nothing is thrown then. Otherwise it is the text of
    // what(), and also the user's message unless policyNotSupported is set.
    const char* message;
    // Tells the two refusals apart: true expects PinPolicyNotSupported, false a KestrixException
    // that is not of that type.
    bool policyNotSupported;
};

// Sets the minimum length alone and leaves the other rules as PinPolicyRules has them by default.
Presets::PinPolicyRules minimumLength(CK_BYTE length)
{
    Presets::PinPolicyRules rules;
    rules.minLength = length;
    return rules;
}

// Sets another rule but no minimum, so the object does exist on the token and only the length is
// missing from it.
Presets::PinPolicyRules withoutMinimum()
{
    Presets::PinPolicyRules rules;
    rules.digitRequired = true;
    return rules;
}

// Exactly one policy object is accepted. None and two give the same general error: with minimums
// of 8 and 9 neither is picked. One object without a minimum is the separate case, with its own
// error type and text.
const PolicyCase kPolicyCases[] = {
    {"OnePolicy", {minimumLength(8)}, 8, nullptr, false},
    {"NoPolicy", {}, std::nullopt, "Token general error", false},
    {"TwoPolicies", {minimumLength(8), minimumLength(9)}, std::nullopt, "Token general error", false},
    {"PolicyWithoutMinimum", {withoutMinimum()}, std::nullopt, "PIN-code policy is not supported on token", true},
};

class PinPolicyTest : public TokenObjectFixture, public testing::WithParamInterface<PolicyCase> {};

TEST_P(PinPolicyTest, MinimumLengthIsReadFromTheOnePolicyObject)
{
    const PolicyCase& testCase = GetParam();
    TokenState state = Presets::vondrelQuill3();
    // The policies are added to the preset's state before make(). With an empty list the token
    // keeps only what the preset brings.
    for (const Presets::PinPolicyRules& rules : testCase.policies) {
        state.addObject(Presets::pinPolicyObject(rules));
    }
    Token& token = make(state);
    if (testCase.minimum) {
        EXPECT_EQ(token.pinPolicyMinLength(), *testCase.minimum);
        // The successful case ends here, because its message is null and the checks below compare
        // against it.
        return;
    }
    try {
        token.pinPolicyMinLength();
        ADD_FAILURE() << "no failure";
    } catch (const KestrixException& error) {
        EXPECT_STREQ(error.what(), testCase.message);
        // The cast on a pointer gives null for another type instead of throwing, so the comparison
        // also fails when the general error is wrongly of the special type.
        const bool notSupported = dynamic_cast<const PinPolicyNotSupported*>(&error) != nullptr;
        EXPECT_EQ(notSupported, testCase.policyNotSupported);
        // The general error tells the user; the missing minimum does not.
        EXPECT_EQ(error.userMessage(), testCase.policyNotSupported ? "" : testCase.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, PinPolicyTest, testing::ValuesIn(kPolicyCases),
                         [](const testing::TestParamInfo<PolicyCase>& testCase) { return testCase.param.name; });

// Token labels, as the token's 32-character field gives them.
struct LabelCase {
    const char* name;
    const char* label;
    // What hasValidLabel() should answer, which is the opposite of what isBadLabel() returns for a
    // bad label.
    bool valid;
};

// A label is refused when trimming leaves nothing or when it holds a colon anywhere.
// ColonInTheLastByte has 31 digits and the colon, 32 characters in all, so it fills the field with
// no padding behind the colon. Blanks around the words and a tab between them do no harm.
const LabelCase kLabelCases[] = {
    {"Blank", "", false},
    {"OnlyBlanks", "      ", false},
    {"ColonInside", "Office:token", false},
    {"ColonAtTheEnd", "Office token:", false},
    {"ColonInTheLastByte", "0123456789012345678901234567890:", false},
    {"WordsBetweenBlanks", "   Office token   ", true},
    {"TabInside", "Office\ttoken", true},
};

class TokenLabelTest : public TokenObjectFixture, public testing::WithParamInterface<LabelCase> {};

TEST_P(TokenLabelTest, LabelIsUsableWhenNotBlankAndWithoutColon)
{
    TokenState state = Presets::vondrelQuill3();
    state.label = GetParam().label;
    // The label is set in the state before make(), so it reaches the object through the token and
    // not as a plain string.
    EXPECT_EQ(make(state).hasValidLabel(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Labels, TokenLabelTest, testing::ValuesIn(kLabelCases),
                         [](const testing::TestParamInfo<LabelCase>& testCase) { return testCase.param.name; });

// Calls the label check directly, without a token, with the forbidden text as the second argument.
// True means that the label is bad.
TEST(LabelCheckTest, TrimsEveryWhiteSpaceBeforeLookingForTheText)
{
    EXPECT_TRUE(details::isBadLabel("", ":"));
    EXPECT_TRUE(details::isBadLabel(" \t\n\v\f\r", ":"));
    EXPECT_FALSE(details::isBadLabel("\t label \r\n", ":"));
    EXPECT_TRUE(details::isBadLabel("\tla:bel\n", ":"));
    // Only the ends are trimmed: a text made of white space is found inside.
    EXPECT_TRUE(details::isBadLabel(" two words ", " "));
    EXPECT_FALSE(details::isBadLabel(" word ", " "));
}

// Touch confirmation.
struct TouchCase {
    const char* name;
    TokenState (*preset)();
    // Chooses whether the module offers the vendor lists, the source of the touch flag.
    ModuleVariant variant;
    bool needsTouch;
};

// The first and third rows use the same preset and differ only in the module variant, so the third
// row's false comes from the missing list and not from the token.
const TouchCase kTouchCases[] = {
    {"TouchPreset", [] { return Presets::vondrelQuill3Touch(); }, ModuleVariant::withVendorLists, true},
    {"NoTouch", [] { return Presets::vondrelQuill3(); }, ModuleVariant::withVendorLists, false},
    {"TouchPresetWithoutExtendedList", [] { return Presets::vondrelQuill3Touch(); }, ModuleVariant::standardOnly,
     false},
    {"JaCarta", [] { return Presets::jacartaGost(); }, ModuleVariant::withVendorLists, false},
};

class TouchConfirmationTest : public TokenObjectFixture, public testing::WithParamInterface<TouchCase> {};

TEST_P(TouchConfirmationTest, FlagOfTheExtendedInformationTells)
{
    // The variant is the third argument of make(), so the library has to be named as well.
    Token& token = make(GetParam().preset(), Presets::belmoLibrary(), GetParam().variant);
    EXPECT_EQ(token.needsTouchConfirmation(), GetParam().needsTouch);
}

INSTANTIATE_TEST_SUITE_P(Tokens, TouchConfirmationTest, testing::ValuesIn(kTouchCases),
                         [](const testing::TestParamInfo<TouchCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace Kestrix
