// The token object over the test token module: its one session and login
// state, PIN changes, initialisation and unblocking, the retry counters of
// every token kind, the PIN policy, the label and touch checks, a removed
// token, and which failures stay the token library's own.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SoftHsmToken.h"
#include "TestTokenFixture.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/TypedAttribute.h"
#include "token/LabelCheck.h"
#include "token/MakeToken.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

namespace Presets = TestToken::Presets;
using TestToken::LibraryConfig;
using TestToken::ModuleVariant;
using TestToken::TokenState;
using vondrel::pkcs11::TokenKind;

// Cases show their names in test reports.
template <typename Case>
    requires requires(const Case& testCase) { testCase.name; }
void PrintTo(const Case& testCase, std::ostream* out)
{
    *out << testCase.name;
}

const Utils::SecureString kUserPin = Presets::kDefaultUserPin;
const Utils::SecureString kSoPin = Presets::kDefaultSoPin;
// Must differ from both preset PINs, or the logins meant to show that the PIN is not looked at
// would prove nothing.
const Utils::SecureString kWrongPin = "00000000";
// Eight digits, enough for the minimum of six that the tests read from the preset token.
const Utils::SecureString kNewPin = "24681357";

// Puts the token under test into a fresh module and keeps the one token object a test works with.
// A test calls make() first; afterwards it drives the object through the returned reference,
// injects faults or removals through directory(), and reads the token's side back with stored().
class TokenObjectTest : public vondrel::pkcs11::TestTokenFixture {
protected:
    // The reference stays good until the next make() or the end of the test, as token_ holds the
    // object.
    Token& make(const TokenState& state, const LibraryConfig& library = Presets::belmoLibrary(),
                ModuleVariant variant = ModuleVariant::withVendorLists)
    {
        const std::shared_ptr<vondrel::pkcs11::Token> libraryToken = loadWithToken(state, library, variant);
        if (!libraryToken) {
            // An ASSERT cannot be used in a function that returns a value; an exception ends the
            // test just the same.
            throw std::runtime_error("the module shows no token");
        }
        token_ = details::makeToken(libraryToken);
        return *token_;
    }

    // A snapshot: call it again after an operation to see that operation's effect.
    TokenState stored() { return directory().token(kToken); }

private:
    // A member of the derived class, so it is released before the base fixture is destroyed.
    std::shared_ptr<Token> token_;
};

TEST_F(TokenObjectTest, ALoggedInObjectLogsInAgainWithoutAskingTheToken)
{
    Token& token = make(Presets::vondrelQuill2());
    token.loginUser(kUserPin);
    // A login that reached the token now would fail.
    const std::string failingLogin = directory().addFault("C_Login", CKR_DEVICE_ERROR, 1, 0);
    // A wrong PIN and a failing C_Login at once: returning quietly is possible only if the object
    // answers from its own login state. The unchanged failure counter below confirms it from the
    // token's side.
    token.loginUser(kWrongPin);
    EXPECT_EQ(stored().user.failedAttempts, 0u);
    EXPECT_TRUE(token.isUserLoggedIn());

    // The administrator's first login has to reach the token, so the fault goes now and is set
    // again only after it.
    directory().removeFault(failingLogin);
    token.logout();
    EXPECT_FALSE(token.isUserLoggedIn());
    token.loginAdmin(kSoPin);
    directory().addFault("C_Login", CKR_DEVICE_ERROR, 1, 0);
    token.loginAdmin(kWrongPin);
    EXPECT_EQ(stored().so.failedAttempts, 0u);
    EXPECT_TRUE(token.isAdminLoggedIn());
    // The object holds one login at a time, and the administrator's does not count as the user's.
    EXPECT_FALSE(token.isUserLoggedIn());

    token.logout();
    EXPECT_FALSE(token.isAdminLoggedIn());
}

TEST_F(TokenObjectTest, WithoutASessionNobodyIsLoggedInAndNoneIsOpened)
{
    Token& token = make(Presets::vondrelQuill2());
    // While this fault stands, opening a session fails, as the first loginUser below shows with
    // TokenCritical. Each quiet answer or NotLoggedInException before it therefore means that no
    // session was tried.
    const std::string noSessions = directory().addFault("C_OpenSession", CKR_DEVICE_ERROR, 1, 0);

    EXPECT_FALSE(token.isUserLoggedIn());
    EXPECT_FALSE(token.isAdminLoggedIn());
    // Logging out with no session does nothing and is no error.
    token.logout();
    EXPECT_THROW(token.changePin(kNewPin, kUserPin), NotLoggedInException);
    EXPECT_THROW(token.initUserPin(kNewPin), NotLoggedInException);
    EXPECT_THROW(token.unblockUserPin(), NotLoggedInException);
    EXPECT_THROW(token.unblockJaCartaUserPin(), NotLoggedInException);
    // The slot's information needs no session either.
    EXPECT_EQ(token.minPinLength(), 6u);
    EXPECT_TRUE(token.hasValidLabel());
    // Answered from the token's flags, again without a session.
    EXPECT_FALSE(token.isDefaultUserPin());

    // The first operation that needs the session opens it.
    EXPECT_THROW(token.loginUser(kUserPin), TokenCritical);
    directory().removeFault(noSessions);
    // The same object recovers once sessions can be opened: a failed opening is not remembered.
    token.loginUser(kUserPin);
    EXPECT_TRUE(token.isUserLoggedIn());
}

// Being logged in is not enough, the role must fit: the user can neither set nor unblock the user
// PIN, and the administrator cannot change it with changePin.
TEST_F(TokenObjectTest, PinOperationsNeedTheirOwnLogin)
{
    Token& token = make(Presets::vondrelQuill2());
    token.loginUser(kUserPin);
    EXPECT_THROW(token.initUserPin(kNewPin), NotLoggedInException);
    EXPECT_THROW(token.unblockUserPin(), NotLoggedInException);
    token.logout();
    token.loginAdmin(kSoPin);
    EXPECT_THROW(token.changePin(kNewPin, kUserPin), NotLoggedInException);
    EXPECT_EQ(stored().user.failedAttempts, 0u);
}

TEST_F(TokenObjectTest, ChangePinTakesTheNewPinFirst)
{
    Token& token = make(Presets::vondrelQuill2());
    token.loginUser(kUserPin);
    // Both parameters have the same type, so the compiler does not notice a swap. Swapped, the new
    // PIN would be presented as the old one and the token would count a failed attempt.
    token.changePin(kNewPin, kUserPin);
    // The old PIN was given as the old one: the token counted no failure.
    EXPECT_EQ(stored().user.failedAttempts, 0u);

    token.logout();
    // The old PIN must be refused too, as a changePin that did nothing would still let it in.
    EXPECT_THROW(token.loginUser(kUserPin), WrongPinError);
    token.loginUser(kNewPin);
    EXPECT_TRUE(token.isUserLoggedIn());
}

TEST_F(TokenObjectTest, AdministratorUnblocksAndSetsTheUserPin)
{
    TokenState state = Presets::vondrelQuill2();
    // As many failures as the token allows: the PIN is locked from the start.
    state.user.failedAttempts = state.user.maxRetries;
    Token& token = make(state);
    // The PIN is the right one, so the error must tell a locked PIN from a wrong one.
    EXPECT_THROW(token.loginUser(kUserPin), PinLockedError);

    token.loginAdmin(kSoPin);
    token.unblockUserPin();
    // Unblocking gives back the full count of attempts.
    EXPECT_EQ(token.userPinRetriesLeft(), 10u);
    // Unblocking alone does not ask the user to change the PIN; setting a new one below does.
    EXPECT_FALSE(token.isDefaultUserPin());

    // A PIN the administrator sets is to be changed, and the same object
    // sees the flag come and go.
    token.initUserPin(kNewPin);
    EXPECT_TRUE(token.isDefaultUserPin());
    token.logout();
    token.loginUser(kNewPin);
    // The new PIN comes first here too: the user goes from kNewPin back to kUserPin, which clears
    // the flag.
    token.changePin(kUserPin, kNewPin);
    EXPECT_FALSE(token.isDefaultUserPin());
}

TEST_F(TokenObjectTest, AdministratorUnblocksAJaCartaPkiUserPin)
{
    TokenState state = Presets::jacartaLaser();
    state.user.failedAttempts = state.user.maxRetries;
    Token& token = make(state, Presets::aladdinLibrary());
    EXPECT_EQ(token.kind(), TokenKind::jacartaPki);
    token.loginAdmin(kSoPin);
    // JaCarta PKI has an unblocking call of its own. It resets the failures but keeps the PIN, as
    // the login with the unchanged kUserPin shows.
    token.unblockJaCartaUserPin();
    token.logout();
    token.loginUser(kUserPin);
    EXPECT_TRUE(token.isUserLoggedIn());
}

TEST_F(TokenObjectTest, WithoutTheVendorListsUnblockingIsTheLibrarysRefusal)
{
    // A touch token on purpose: it would ask for confirmation if the vendor list were there, so
    // the false below comes from the missing list and not from the token.
    Token& token = make(Presets::vondrelQuill3Touch(), Presets::belmoLibrary(), ModuleVariant::standardOnly);
    token.loginAdmin(kSoPin);
    // The library's exception comes through untranslated, and both calls are made as
    // administrator, so the refusal is not about the login.
    EXPECT_THROW(token.unblockUserPin(), vondrel::pkcs11::FunctionNotSupportedException);
    EXPECT_THROW(token.unblockJaCartaUserPin(), vondrel::pkcs11::FunctionNotSupportedException);
    EXPECT_FALSE(token.needsTouchConfirmation());
}

TEST_F(TokenObjectTest, CountersLogoutAndTouchTestGiveTheLibrarysOwnFailures)
{
    Token& token = make(Presets::vondrelQuill3Touch());
    // The kind, which the counters ask first, is known from here on.
    EXPECT_EQ(token.kind(), TokenKind::vondrelQuill3);
    EXPECT_TRUE(token.needsTouchConfirmation());
    token.loginUser(kUserPin);

    // The faults are set only now, because reading the kind and logging in above need a working
    // token.
    directory().addFault("EX_2", CKR_DEVICE_ERROR, 1, 0);
    directory().addFault("C_Logout", CKR_DEVICE_ERROR, 1, 0);
    directory().addFault("C_GetTokenInfo", CKR_DEVICE_ERROR, 1, 0);
    // Callers of these four operations must be ready for the library's own exception types; a
    // handler for the token object's exceptions alone does not catch them.
    EXPECT_THROW(token.userPinRetriesLeft(), vondrel::pkcs11::DeviceErrorException);
    EXPECT_THROW(token.adminPinRetriesLeft(), vondrel::pkcs11::DeviceErrorException);
    EXPECT_THROW(token.needsTouchConfirmation(), vondrel::pkcs11::DeviceErrorException);
    EXPECT_THROW(token.logout(), vondrel::pkcs11::DeviceErrorException);
    // Everything else is translated.
    try {
        // Fails through the same C_GetTokenInfo fault, but arrives as TokenCritical with the
        // original return code kept.
        token.tokenInfo();
        ADD_FAILURE() << "nothing thrown";
    } catch (const TokenCritical& error) {
        EXPECT_STREQ(error.what(), "Token device error");
        EXPECT_EQ(error.code(), CKR_DEVICE_ERROR);
    }
}

TEST_F(TokenObjectTest, IdentityKindAndPinLimitsComeFromTheToken)
{
    Token& token = make(Presets::vondrelQuill3("0000000B"));
    // The serial number is read as hexadecimal and shown in decimal, padded to ten digits:
    // 0000000B is 11, so the id is 0000000011.
    EXPECT_EQ(token.id(), "0000000011");
    EXPECT_EQ(token.kind(), TokenKind::vondrelQuill3);
    EXPECT_EQ(token.libraryPath(), TestToken::builtModulePath().string());
    EXPECT_EQ(token.slotId(), 0u);
    EXPECT_EQ(token.maxPinLength(), 32u);

    // Read afresh on every call.
    directory().updateToken(kToken, [](TokenState& state) {
        // Changed in the module behind the token object's back. Limits remembered from an earlier
        // call would still give 6 and 32.
        state.minPinLength = 8;
        state.maxPinLength = 16;
    });
    EXPECT_EQ(token.minPinLength(), 8u);
    EXPECT_EQ(token.maxPinLength(), 16u);

    // The session's search sees the maker's token-information object.
    const vondrel::pkcs11::AttributeMap features{
        vondrel::pkcs11::TypedAttribute<vondrel::pkcs11::AttributeType::class_>(
            vondrel::pkcs11::ObjectClass::hwFeature)};
    // PKCS #11 leaves hardware feature objects out of a search unless the template names their
    // class, as this one does.
    EXPECT_EQ(token.findObjects(features).size(), 1u);
}

TEST_F(TokenObjectTest, RemovedTokenFailsAsNotPresentAndKeepsFailing)
{
    Token& token = make(Presets::vondrelQuill2());
    token.loginUser(kUserPin);
    directory().remove(0);

    // Two rounds, because handling the first failure must not change the answer: a second call may
    // not quietly open a new session or report a mere missing login.
    for (int round = 0; round < 2; ++round) {
        try {
            // The user was logged in when the token went. Elsewhere such a login returns at once,
            // but here the removal has to be noticed first.
            token.loginUser(kUserPin);
            ADD_FAILURE() << "logged in to a removed token";
        } catch (const TokenNotPresent& error) {
            EXPECT_STREQ(error.what(), "Token removed");
            EXPECT_EQ(error.code(), CKR_DEVICE_REMOVED);
        }
        // Throws instead of answering false, so a caller can tell a removed token from one nobody
        // has logged in to.
        EXPECT_THROW(token.isUserLoggedIn(), TokenNotPresent);
        EXPECT_THROW(token.changePin(kNewPin, kUserPin), TokenNotPresent);
        EXPECT_THROW(token.tokenInfo(), TokenNotPresent);
        EXPECT_THROW(token.hasValidLabel(), TokenNotPresent);
    }

    // Put back, it is a new insertion: the object's session stays dead.
    directory().insert(0, kToken);
    EXPECT_THROW(token.loginUser(kUserPin), TokenNotPresent);
    EXPECT_THROW(token.isUserLoggedIn(), TokenNotPresent);
    EXPECT_THROW(token.pinPolicyMinLength(), TokenNotPresent);
}

// No session was opened before the removal, so it is not only an open session that ties the object
// to one insertion. Putting the same token back does not revive it; a caller needs a new token
// object.
TEST_F(TokenObjectTest, TokenRemovedBeforeTheFirstSessionKeepsFailing)
{
    Token& token = make(Presets::jacartaGost(), Presets::aladdinLibrary());
    directory().remove(0);
    EXPECT_THROW(token.loginUser(kUserPin), TokenNotPresent);
    directory().insert(0, kToken);
    EXPECT_THROW(token.loginUser(kUserPin), TokenNotPresent);
    EXPECT_THROW(token.kind(), TokenNotPresent);
}

// Retry counters per token kind.
struct CounterCase {
    const char* name;
    // Takes lambdas without captures, through which presets with default arguments can be called
    // as well.
    TokenState (*preset)();
    TokenKind kind;
    CK_ULONG userFailed;
    CK_ULONG soFailed;
    // Empty when the kind gives no count at all, which is not the same as zero, a PIN with no
    // attempts left.
    std::optional<CK_ULONG> userLeft;
    std::optional<CK_ULONG> adminLeft;
};

// With ten attempts allowed, the count left is ten minus the failures: Quill2 with 3 and 1 failed
// leaves 7 and 9. JaCarta GOST reports the user's count only. Its 12 failures must give 0, since
// unsigned 10 - 12 would be a huge number.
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

class RetryCounterTest : public TokenObjectTest, public testing::WithParamInterface<CounterCase> {};

TEST_P(RetryCounterTest, CountComesFromTheKindsSource)
{
    const CounterCase& testCase = GetParam();
    TokenState state = testCase.preset();
    state.user.failedAttempts = testCase.userFailed;
    state.so.failedAttempts = testCase.soFailed;
    Token& token = make(state);
    // Checked before the counters, because the kind decides where they are read; a wrong kind
    // explains wrong counts.
    EXPECT_EQ(token.kind(), testCase.kind);
    EXPECT_EQ(token.userPinRetriesLeft(), testCase.userLeft);
    EXPECT_EQ(token.adminPinRetriesLeft(), testCase.adminLeft);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RetryCounterTest, testing::ValuesIn(kCounterCases),
                         [](const testing::TestParamInfo<CounterCase>& info) { return info.param.name; });

// The maker's PIN policy object and its minimum length.
struct PolicyCase {
    const char* name;
    // One policy object is put on the token for each entry, so an empty list means a token without
    // a policy.
    std::vector<Presets::PinPolicyRules> policies;
    std::optional<std::uint8_t> minimum;  // none: refused with the message below
    // Null where a minimum is given, as that case returns before any message is compared.
    const char* message;
    // Tells PinPolicyNotSupported from the general error; the test catches both by their common
    // base.
    bool policyNotSupported;
};

Presets::PinPolicyRules minimumLength(CK_BYTE length)
{
    Presets::PinPolicyRules rules;
    rules.minLength = length;
    return rules;
}

// Sets another rule but no minimum: the policy object exists and can be read, yet has no answer to
// the question asked.
Presets::PinPolicyRules withoutMinimum()
{
    Presets::PinPolicyRules rules;
    rules.digitRequired = true;
    return rules;
}

// Exactly one policy object is accepted. None and two give the same general error, so the object
// does not choose between 8 and 9.
const PolicyCase kPolicyCases[] = {
    {"OnePolicy", {minimumLength(8)}, 8, nullptr, false},
    {"NoPolicy", {}, std::nullopt, "Token general error", false},
    {"TwoPolicies", {minimumLength(8), minimumLength(9)}, std::nullopt, "Token general error", false},
    {"PolicyWithoutMinimum", {withoutMinimum()}, std::nullopt, "PIN-code policy is not supported on token", true},
};

class PinPolicyTest : public TokenObjectTest, public testing::WithParamInterface<PolicyCase> {};

TEST_P(PinPolicyTest, MinimumLengthIsReadFromTheOnePolicyObject)
{
    const PolicyCase& testCase = GetParam();
    TokenState state = Presets::vondrelQuill3();
    for (const Presets::PinPolicyRules& rules : testCase.policies) {
        state.addObject(Presets::pinPolicyObject(rules));
    }
    Token& token = make(state);
    if (testCase.minimum) {
        EXPECT_EQ(token.pinPolicyMinLength(), *testCase.minimum);
        // The remaining checks are for the cases that must fail.
        return;
    }
    try {
        token.pinPolicyMinLength();
        ADD_FAILURE() << "no failure";
    } catch (const KestrixException& error) {
        EXPECT_STREQ(error.what(), testCase.message);
        // The handler catches the base class, so the actual type is tested here; EXPECT_THROW
        // could not check the message and the user's text along with it.
        const bool notSupported = dynamic_cast<const PinPolicyNotSupported*>(&error) != nullptr;
        EXPECT_EQ(notSupported, testCase.policyNotSupported);
        // The general error tells the user; the missing minimum does not.
        EXPECT_EQ(error.userMessage(), testCase.policyNotSupported ? "" : testCase.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, PinPolicyTest, testing::ValuesIn(kPolicyCases),
                         [](const testing::TestParamInfo<PolicyCase>& info) { return info.param.name; });

// Token labels, as the token's 32-character field gives them.
struct LabelCase {
    const char* name;
    const char* label;
    bool valid;
};

// The colon counts wherever it stands: 31 digits and a colon fill the 32-character field to its
// last byte, with no padding to trim. White space matters only when nothing else is left, so an
// inner tab is allowed.
const LabelCase kLabelCases[] = {
    {"Blank", "", false},
    {"OnlyBlanks", "      ", false},
    {"ColonInside", "Office:token", false},
    {"ColonAtTheEnd", "Office token:", false},
    {"ColonInTheLastByte", "0123456789012345678901234567890:", false},
    {"WordsBetweenBlanks", "   Office token   ", true},
    {"TabInside", "Office\ttoken", true},
};

class TokenLabelTest : public TokenObjectTest, public testing::WithParamInterface<LabelCase> {};

TEST_P(TokenLabelTest, LabelIsUsableWhenNotBlankAndWithoutColon)
{
    TokenState state = Presets::vondrelQuill3();
    state.label = GetParam().label;
    EXPECT_EQ(make(state).hasValidLabel(), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Labels, TokenLabelTest, testing::ValuesIn(kLabelCases),
                         [](const testing::TestParamInfo<LabelCase>& info) { return info.param.name; });

TEST(LabelCheckTest, TrimsEveryWhiteSpaceBeforeLookingForTheText)
{
    // An empty label is bad whatever the second argument, the text a label must not contain.
    EXPECT_TRUE(details::isBadLabel("", ":"));
    EXPECT_TRUE(details::isBadLabel(" \t\n\v\f\r", ":"));
    EXPECT_FALSE(details::isBadLabel("\t label \r\n", ":"));
    EXPECT_TRUE(details::isBadLabel("\tla:bel\n", ":"));
    // Only the ends are trimmed: a text made of white space is found inside.
    EXPECT_TRUE(details::isBadLabel(" two words ", " "));
    // Trimmed to "word", the label has no space left to find, unlike the two words above.
    EXPECT_FALSE(details::isBadLabel(" word ", " "));
}

// Touch confirmation.
struct TouchCase {
    const char* name;
    TokenState (*preset)();
    // Decides whether the module offers the vendor lists from which the touch flag is read.
    ModuleVariant variant;
    bool needsTouch;
};

// The touch preset appears twice: with the vendor lists it needs a touch, with the standard list
// alone the answer is false and no error. A token of another maker gives false even with the lists
// present.
const TouchCase kTouchCases[] = {
    {"TouchPreset", [] { return Presets::vondrelQuill3Touch(); }, ModuleVariant::withVendorLists, true},
    {"NoTouch", [] { return Presets::vondrelQuill3(); }, ModuleVariant::withVendorLists, false},
    {"TouchPresetWithoutExtendedList", [] { return Presets::vondrelQuill3Touch(); }, ModuleVariant::standardOnly,
     false},
    {"JaCarta", [] { return Presets::jacartaGost(); }, ModuleVariant::withVendorLists, false},
};

class TouchConfirmationTest : public TokenObjectTest, public testing::WithParamInterface<TouchCase> {};

TEST_P(TouchConfirmationTest, FlagOfTheExtendedInformationTells)
{
    Token& token = make(GetParam().preset(), Presets::belmoLibrary(), GetParam().variant);
    EXPECT_EQ(token.needsTouchConfirmation(), GetParam().needsTouch);
}

INSTANTIATE_TEST_SUITE_P(Tokens, TouchConfirmationTest, testing::ValuesIn(kTouchCases),
                         [](const testing::TestParamInfo<TouchCase>& info) { return info.param.name; });

// SoftHSM2: a standard token without any vendor list.
class SoftHsmTokenObjectTest : public testing::Test {
protected:
    // Declared before token_, whose initialiser uses it. Members are destroyed in reverse order,
    // so the token object goes before the SoftHSM2 token under it.
    KestrixTest::SoftHsmToken softHsm_;
    std::shared_ptr<Token> token_ = details::makeToken(softHsm_.token());
};

// Shows what is left on a token without vendor functions: logins, changing and setting the PIN
// work, the counters are empty, touch is not needed and unblocking is refused.
TEST_F(SoftHsmTokenObjectTest, StandardLoginPinChangeAndNoVendorAnswers)
{
    Token& token = *token_;
    EXPECT_EQ(token.kind(), TokenKind::unknown);
    EXPECT_EQ(token.userPinRetriesLeft(), std::nullopt);
    EXPECT_EQ(token.adminPinRetriesLeft(), std::nullopt);
    EXPECT_FALSE(token.needsTouchConfirmation());
    EXPECT_TRUE(token.hasValidLabel());
    try {
        // There is no policy object to find here, so the outcome is the one of the NoPolicy case
        // above.
        token.pinPolicyMinLength();
        ADD_FAILURE() << "a policy on SoftHSM2";
    } catch (const KestrixException& error) {
        EXPECT_STREQ(error.what(), "Token general error");
    }

    token.loginUser(kUserPin);
    token.changePin(kNewPin, kUserPin);
    token.logout();
    EXPECT_THROW(token.loginUser(kUserPin), WrongPinError);
    token.loginUser(kNewPin);
    token.logout();

    token.loginAdmin(kSoPin);
    EXPECT_THROW(token.unblockUserPin(), vondrel::pkcs11::FunctionNotSupportedException);
    EXPECT_THROW(token.unblockJaCartaUserPin(), vondrel::pkcs11::FunctionNotSupportedException);
    // Sets the user PIN back to its first value. The user's PIN was kNewPin until here, so the
    // login below succeeds only if the administrator's change took effect.
    token.initUserPin(kUserPin);
    token.logout();
    token.loginUser(kUserPin);
    EXPECT_TRUE(token.isUserLoggedIn());
}

} // namespace
} // namespace Kestrix
