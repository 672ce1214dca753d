// What the token object tells a user whose PIN the token refuses: wrong user
// and administrator PINs with and without a count, the last attempt, a token
// already blocked, and refused new PINs, over the maker's tokens, both
// JaCarta models, a YubiKey and SoftHSM2. Each text is checked in English
// and as the Russian translation, with the return value the token gave.
#include <gtest/gtest.h>

#include <libintl.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "RussianLocale.h"
#include "SoftHsmToken.h"
#include "TestTokenFixture.h"
#include "token/MakeToken.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

namespace Presets = TestToken::Presets;
using TestToken::LibraryConfig;
using TestToken::TokenState;

// Logs the user in before a changePin case and is passed as the old PIN in act(). Every backend,
// SoftHSM2 included, must hold this PIN and kSoPin. Otherwise the preparatory login throws before
// the refusal under test is reached.
const Utils::SecureString kUserPin = Presets::kDefaultUserPin;
const Utils::SecureString kSoPin = Presets::kDefaultSoPin;
// Must differ from both default PINs, or the login succeeds and the case ends in FAIL(). Its eight
// characters also fit the length limits the table names (4 to 255 and 6 to 32), so the refusal is
// for the value and not the length.
constexpr const char* kWrongPin = "00000000";

// The token a case runs on; no preset: SoftHSM2.
struct Backend {
    // A plain function pointer, so the state is built afresh for each case and an adjustment made
    // for one case can't leak into the next.
    TokenState (*preset)() = nullptr;
    // Called without a check of its own whenever preset is set, so the two pointers must be given
    // together.
    LibraryConfig (*library)() = nullptr;
};

// Lambdas without captures convert to the function pointers Backend holds. One with a capture
// would not compile here.
const Backend kMakersToken{[] { return Presets::vondrelQuill2(); }, Presets::belmoLibrary};
const Backend kMakersTokenWithPolicy{[] { return Presets::vondrelQuill3(); }, Presets::belmoLibrary};
const Backend kJaCartaGost{[] { return Presets::jacartaGost(); }, Presets::aladdinLibrary};
const Backend kJaCartaPki{[] { return Presets::jacartaLaser(); }, Presets::aladdinLibrary};
const Backend kYubiKey{[] { return Presets::yubiKey(); }, Presets::belmoLibrary};
// Both pointers stay null, which sends tokenFor() down the SoftHSM2 branch. That branch doesn't
// look at a case's adjust, so an adjustment given with this backend would have no effect.
const Backend kSoftHsm{};

// The login actions run on a token nobody has logged in to. The other two need the login that the
// test makes first, so a new action must be added both there and in act().
enum class Action {
    loginUser,
    loginAdmin,
    changePin,    // as the logged-in user, from the user's PIN
    initUserPin,  // as the logged-in administrator
};

// Stands for the exception class expected, which raisedAs() looks up. A value added here without a
// case there makes its test cases fail, because raisedAs() then returns false.
enum class Raised { wrongPin, pinLocked, badNewPin, userCantChangePin };

using Adjustment = std::function<void(TokenState&)>;

// Sets the wrong attempts already made before the case's own one, which then counts as one more.
// With ten allowed, userFailed(4) and a wrong PIN leave 10 - 4 - 1 = 5, and userFailed(9) leaves
// none, which is told as blocked.
Adjustment userFailed(CK_ULONG attempts)
{
    return [attempts](TokenState& token) { token.user.failedAttempts = attempts; };
}

// The same for the administrator's separate counter: soFailed(2) and one wrong PIN leave 10 - 2 -
// 1 = 7 of ten attempts.
Adjustment soFailed(CK_ULONG attempts)
{
    // The count is captured by value because the lambda is stored in the case table and runs long
    // after this function has returned.
    return [attempts](TokenState& token) { token.so.failedAttempts = attempts; };
}

// Puts the policy on the token as an object in its state, so the token itself judges the new PIN.
// The rules are copied into the lambda, as the argument is gone by the time it runs.
Adjustment withPolicy(Presets::PinPolicyRules rules)
{
    return [rules](TokenState& token) { token.addObject(Presets::pinPolicyObject(rules)); };
}

// One refusal: the token and its state, what is tried, and what must come back. The members are
// filled by position in the table, so a new one belongs at the end with a default, as setPinAnswer
// has.
struct PinTextCase {
    const char* name;
    Backend backend;
    // Empty when the preset's state is used as it is. tokenFor() tests for that, since calling an
    // empty std::function throws.
    Adjustment adjust;
    Action action;
    std::string pin;  // the PIN tried, or the new PIN
    Raised raised;
    // Compared with the code a PkcsException carries. Zero means the exception expected is of a
    // class that carries no code.
    CK_RV rv;
    // Compared with what(), which must stay English even while the Russian locale is active.
    const char* message;
    // Compared with userMessage() under the Russian locale.
    const char* userMessage;
    // The token's answer to C_SetPIN, in place of its own.
    std::optional<CK_RV> setPinAnswer = std::nullopt;
};

// Two rules at once, to show which of them the text names. "abcde12" has digits but seven
// characters, so the minimum of eight is told. "abcdefghij" has ten characters and no digit, so
// the general text stands alone.
Presets::PinPolicyRules minimumEightWithDigit()
{
    Presets::PinPolicyRules rules;
    rules.minLength = 8;
    rules.digitRequired = true;
    return rules;
}

// Sets no minimum length here, so the refusal of "abcdefg" for its missing digit must give the
// general text and mention no number of characters.
Presets::PinPolicyRules digitOnly()
{
    Presets::PinPolicyRules rules;
    rules.digitRequired = true;
    return rules;
}

// The case that uses it sets the current PIN again, which the token must already count as part of
// the history.
Presets::PinPolicyRules historyOfTwo()
{
    Presets::PinPolicyRules rules;
    rules.historyDepth = 2;
    return rules;
}

const std::vector<PinTextCase>& pinTextCases()
{
    // Built on the first call and kept for the run. The counts told are those after the case's own
    // attempt. On the last attempt the token still answers CKR_PIN_INCORRECT, yet the count of
    // zero makes it pinLocked; one failure more and the token answers CKR_PIN_LOCKED itself. A PIN
    // not initialised uses up no attempt, so ten are left. Without a count, the last attempt is
    // told as an ordinary wrong PIN. PINs that are too long exceed the limit by one: 33 against
    // 32, 256 against 255.
    static const std::vector<PinTextCase> cases = {
        // The maker's token: both counts from the extended token information.
        {"MakersUserWrong", kMakersToken, {}, Action::loginUser, kWrongPin, Raised::wrongPin, CKR_PIN_INCORRECT,
         "Incorrect PIN-code. Attempts left: 9", "Неверный ПИН-код. Осталось попыток: 9"},
        {"MakersUserLastAttempt", kMakersToken, userFailed(9), Action::loginUser, kWrongPin, Raised::pinLocked,
         CKR_PIN_INCORRECT, "PIN-code is blocked", "ПИН-код заблокирован"},
        {"MakersUserBlocked", kMakersToken, userFailed(10), Action::loginUser, Presets::kDefaultUserPin,
         Raised::pinLocked, CKR_PIN_LOCKED, "PIN-code is blocked", "ПИН-код заблокирован"},
        {"MakersUserPinNotInitialised", kMakersToken, [](TokenState& token) { token.user.initialized = false; },
         Action::loginUser, Presets::kDefaultUserPin, Raised::wrongPin, CKR_USER_PIN_NOT_INITIALIZED,
         "Incorrect PIN-code. Attempts left: 10", "Неверный ПИН-код. Осталось попыток: 10"},
        {"MakersAdminWrong", kMakersToken, soFailed(2), Action::loginAdmin, kWrongPin, Raised::wrongPin,
         CKR_PIN_INCORRECT, "Incorrect Administrator PIN-code. Attempts left: 7",
         "Неверный ПИН-код администратора. Осталось попыток: 7"},
        {"MakersAdminLastAttempt", kMakersToken, soFailed(9), Action::loginAdmin, kWrongPin, Raised::pinLocked,
         CKR_PIN_INCORRECT, "Administrator PIN-code is blocked", "ПИН-код администратора заблокирован"},
        {"MakersAdminBlocked", kMakersToken, soFailed(10), Action::loginAdmin, Presets::kDefaultSoPin,
         Raised::pinLocked, CKR_PIN_LOCKED, "PIN-code is blocked", "ПИН-код заблокирован"},

        // JaCarta GOST: the user's count from its GOST PIN record, none for
        // the administrator.
        {"JaCartaGostUserWrong", kJaCartaGost, userFailed(4), Action::loginUser, kWrongPin, Raised::wrongPin,
         CKR_PIN_INCORRECT, "Incorrect PIN-code. Attempts left: 5", "Неверный ПИН-код. Осталось попыток: 5"},
        {"JaCartaGostUserLastAttempt", kJaCartaGost, userFailed(9), Action::loginUser, kWrongPin, Raised::pinLocked,
         CKR_PIN_INCORRECT, "PIN-code is blocked", "ПИН-код заблокирован"},
        {"JaCartaGostUserBlocked", kJaCartaGost, userFailed(10), Action::loginUser, Presets::kDefaultUserPin,
         Raised::pinLocked, CKR_PIN_LOCKED, "PIN-code is blocked", "ПИН-код заблокирован"},
        {"JaCartaGostAdminWrong", kJaCartaGost, soFailed(9), Action::loginAdmin, kWrongPin, Raised::wrongPin,
         CKR_PIN_INCORRECT, "Incorrect Administrator PIN-code", "Неверный ПИН-код администратора"},

        // JaCarta PKI: both counts from its PIN counter.
        {"JaCartaPkiUserWrong", kJaCartaPki, {}, Action::loginUser, kWrongPin, Raised::wrongPin, CKR_PIN_INCORRECT,
         "Incorrect PIN-code. Attempts left: 9", "Неверный ПИН-код. Осталось попыток: 9"},
        {"JaCartaPkiAdminWrong", kJaCartaPki, soFailed(7), Action::loginAdmin, kWrongPin, Raised::wrongPin,
         CKR_PIN_INCORRECT, "Incorrect Administrator PIN-code. Attempts left: 2",
         "Неверный ПИН-код администратора. Осталось попыток: 2"},
        {"JaCartaPkiAdminLastAttempt", kJaCartaPki, soFailed(9), Action::loginAdmin, kWrongPin, Raised::pinLocked,
         CKR_PIN_INCORRECT, "Administrator PIN-code is blocked", "ПИН-код администратора заблокирован"},

        // A YubiKey gives no count, not even on the last attempt.
        {"YubiKeyUserWrong", kYubiKey, {}, Action::loginUser, kWrongPin, Raised::wrongPin, CKR_PIN_INCORRECT,
         "Incorrect PIN-code", "Неверный ПИН-код"},
        {"YubiKeyUserLastAttempt", kYubiKey, userFailed(2), Action::loginUser, kWrongPin, Raised::wrongPin,
         CKR_PIN_INCORRECT, "Incorrect PIN-code", "Неверный ПИН-код"},
        {"YubiKeyUserBlocked", kYubiKey, userFailed(3), Action::loginUser, Presets::kDefaultUserPin,
         Raised::pinLocked, CKR_PIN_LOCKED, "PIN-code is blocked", "ПИН-код заблокирован"},
        {"YubiKeyAdminWrong", kYubiKey, {}, Action::loginAdmin, kWrongPin, Raised::wrongPin, CKR_PIN_INCORRECT,
         "Incorrect Administrator PIN-code", "Неверный ПИН-код администратора"},

        // SoftHSM2: standard login and C_SetPIN, its own length limits.
        {"SoftHsmUserWrong", kSoftHsm, {}, Action::loginUser, kWrongPin, Raised::wrongPin, CKR_PIN_INCORRECT,
         "Incorrect PIN-code", "Неверный ПИН-код"},
        {"SoftHsmAdminWrong", kSoftHsm, {}, Action::loginAdmin, kWrongPin, Raised::wrongPin, CKR_PIN_INCORRECT,
         "Incorrect Administrator PIN-code", "Неверный ПИН-код администратора"},
        {"SoftHsmNewPinTooShort", kSoftHsm, {}, Action::changePin, "123", Raised::badNewPin, CKR_PIN_LEN_RANGE,
         "PIN-code length must be between 4 and 255 characters", "Длина ПИН-кода должна быть от 4 до 255 символов"},
        {"SoftHsmInitialPinTooLong", kSoftHsm, {}, Action::initUserPin, std::string(256, '7'), Raised::badNewPin,
         CKR_PIN_LEN_RANGE, "PIN-code length must be between 4 and 255 characters",
         "Длина ПИН-кода должна быть от 4 до 255 символов"},

        // New PINs the maker's token refuses.
        {"NewPinTooShort", kMakersToken, {}, Action::changePin, "123", Raised::badNewPin, CKR_PIN_LEN_RANGE,
         "PIN-code length must be between 6 and 32 characters", "Длина ПИН-кода должна быть от 6 до 32 символов"},
        {"NewPinTooLong", kMakersToken, {}, Action::changePin, std::string(33, '7'), Raised::badNewPin,
         CKR_PIN_LEN_RANGE, "PIN-code length must be between 6 and 32 characters",
         "Длина ПИН-кода должна быть от 6 до 32 символов"},
        {"InitialPinTooShort", kMakersToken, {}, Action::initUserPin, "123", Raised::badNewPin, CKR_PIN_LEN_RANGE,
         "PIN-code length must be between 6 and 32 characters", "Длина ПИН-кода должна быть от 6 до 32 символов"},
        {"PolicyRefusesShortPin", kMakersTokenWithPolicy, withPolicy(minimumEightWithDigit()), Action::changePin,
         "abcde12", Raised::badNewPin, vondrel::pkcs11::CKR_INAPPROPRIATE_PIN,
         "New PIN-code doesn't comply with PIN-code policy: PIN-code must contain at least 8 characters",
         "Новый ПИН-код не соответствует политике ПИН-кодов: ПИН-код должен содержать не менее 8 символов"},
        {"PolicyRefusesShortInitialPin", kMakersTokenWithPolicy, withPolicy(minimumEightWithDigit()),
         Action::initUserPin, "abcdef1", Raised::badNewPin, vondrel::pkcs11::CKR_INAPPROPRIATE_PIN,
         "New PIN-code doesn't comply with PIN-code policy: PIN-code must contain at least 8 characters",
         "Новый ПИН-код не соответствует политике ПИН-кодов: ПИН-код должен содержать не менее 8 символов"},
        {"PolicyRefusesLongPinForAnotherRule", kMakersTokenWithPolicy, withPolicy(minimumEightWithDigit()),
         Action::changePin, "abcdefghij", Raised::badNewPin, vondrel::pkcs11::CKR_INAPPROPRIATE_PIN,
         "New PIN-code doesn't comply with PIN-code policy", "Новый ПИН-код не соответствует политике ПИН-кодов"},
        {"PolicyWithoutMinimumKeepsTheGeneralText", kMakersTokenWithPolicy, withPolicy(digitOnly()),
         Action::changePin, "abcdefg", Raised::badNewPin, vondrel::pkcs11::CKR_INAPPROPRIATE_PIN,
         "New PIN-code doesn't comply with PIN-code policy", "Новый ПИН-код не соответствует политике ПИН-кодов"},
        {"PinInHistory", kMakersTokenWithPolicy, withPolicy(historyOfTwo()), Action::changePin,
         Presets::kDefaultUserPin, Raised::badNewPin, vondrel::pkcs11::CKR_PIN_IN_HISTORY,
         "This PIN-code has already been used", "Этот ПИН-код уже использовался"},
        {"WeakPin", kMakersToken, [](TokenState& token) { token.rejectWeakPins = true; }, Action::changePin,
         "11111111", Raised::badNewPin, CKR_PIN_TOO_WEAK, "PIN-code too weak", "Слишком простой ПИН-код"},
        {"UserMayNotChangePin", kMakersToken, {}, Action::changePin, "24681357", Raised::userCantChangePin, 0,
         "PIN-code can only be changed by the Administrator", "ПИН-код может сменить только администратор",
         CKR_USER_NOT_LOGGED_IN},
    };
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PinTextCase. It makes a failure show the case's name instead of a dump of the object.
void PrintTo(const PinTextCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// Tests the dynamic type, so a class derived from the expected one passes too. The error must
// arrive by reference, because a copy would be sliced to KestrixException.
bool raisedAs(const KestrixException& error, Raised raised)
{
    switch (raised) {
    case Raised::wrongPin:
        return dynamic_cast<const WrongPinError*>(&error) != nullptr;
    case Raised::pinLocked:
        return dynamic_cast<const PinLockedError*>(&error) != nullptr;
    case Raised::badNewPin:
        return dynamic_cast<const BadNewPinException*>(&error) != nullptr;
    case Raised::userCantChangePin:
        return dynamic_cast<const UserCantChangePin*>(&error) != nullptr;
    }
    // Reached for a value outside the enumerators. The switch has no default, so a compiler can
    // warn about an enumerator left out.
    return false;
}

// Takes the parameter through WithParamInterface because the token fixture already brings in
// testing::Test. TestWithParam would bring it in a second time.
class PinTextsTest : public vondrel::pkcs11::TestTokenFixture, public testing::WithParamInterface<PinTextCase> {
protected:
    // Builds the case's token and keeps it in the fixture, so the reference stays valid until the
    // fixture is destroyed or this is called again.
    Token& tokenFor(const PinTextCase& testCase)
    {
        if (testCase.backend.preset == nullptr) {
            softHsm_.emplace();
            token_ = details::makeToken(softHsm_->token());
        } else {
            TokenState state = testCase.backend.preset();
            // Must come before loadWithToken(), which takes the finished state. The local copy is
            // gone once this function returns.
            if (testCase.adjust) {
                testCase.adjust(state);
            }
            token_ = details::makeToken(loadWithToken(state, testCase.backend.library()));
        }
        return *token_;
    }

    // Makes the one call that is expected to be refused and lets the exception through to the
    // test. changePin() takes the new PIN first and the old one second.
    static void act(Token& token, const PinTextCase& testCase)
    {
        const Utils::SecureString pin(testCase.pin.begin(), testCase.pin.end());
        switch (testCase.action) {
        case Action::loginUser:
            token.loginUser(pin);
            break;
        case Action::loginAdmin:
            token.loginAdmin(pin);
            break;
        case Action::changePin:
            token.changePin(pin, kUserPin);
            break;
        case Action::initUserPin:
            token.initUserPin(pin);
            break;
        }
    }

private:
    // Declared before token_, so it is destroyed after it: the token object is released while the
    // SoftHSM2 it came from still exists.
    std::optional<KestrixTest::SoftHsmToken> softHsm_;
    std::shared_ptr<Token> token_;
};

TEST_P(PinTextsTest, RefusalIsToldInBothLanguagesWithTheTokensReturnValue)
{
    const PinTextCase& testCase = GetParam();
    Token& token = tokenFor(testCase);
    // These logins use the right PINs and stay outside the try block, so a failure here is
    // reported as an unexpected exception and not taken for the refusal under test.
    if (testCase.action == Action::changePin) {
        token.loginUser(kUserPin);
    } else if (testCase.action == Action::initUserPin) {
        token.loginAdmin(kSoPin);
    }
    // Makes the token answer C_SetPIN with this code even though the user has just logged in. That
    // is how UserMayNotChangePin gets CKR_USER_NOT_LOGGED_IN from a valid session.
    if (testCase.setPinAnswer) {
        directory().addFault("C_SetPIN", *testCase.setPinAnswer);
    }

    bindtextdomain(kTextDomain, KESTRIX_TEST_CATALOGUES);
    // Must be a named object that lives through the checks below, since userMessage() is read
    // under this locale. The catalogue directory is bound first, so the lookups find the test's
    // translations.
    const RussianLocale russian;
    // Without the locale gettext hands back the English text, and every userMessage check would
    // fail without showing the cause.
    ASSERT_TRUE(russian.available());
    try {
        act(token, testCase);
        // FAIL() records the failure and returns from the test; it throws no KestrixException, so
        // the handler below can't swallow it.
        FAIL() << "the token accepted the PIN";
    } catch (const KestrixException& error) {
        EXPECT_TRUE(raisedAs(error, testCase.raised)) << typeid(error).name();
        EXPECT_STREQ(error.what(), testCase.message);
        EXPECT_EQ(error.userMessage(), testCase.userMessage);
        // An exception without a code must be expected with an rv of 0, so a class that loses its
        // code is noticed where the table names one.
        if (const auto* withCode = dynamic_cast<const PkcsException*>(&error)) {
            EXPECT_EQ(withCode->code(), testCase.rv);
        } else {
            EXPECT_EQ(testCase.rv, 0u) << "no return value kept";
        }
    }
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores, or GoogleTest refuses the suite.
INSTANTIATE_TEST_SUITE_P(Refusals, PinTextsTest, testing::ValuesIn(pinTextCases()),
                         [](const testing::TestParamInfo<PinTextCase>& testCase) { return testCase.param.name; });

} // namespace
} // namespace Kestrix
