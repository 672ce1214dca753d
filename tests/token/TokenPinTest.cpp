// PIN operations of the token object: the login each needs, the user's PIN
// change, the administrator's initialisation and unblocking, over the test
// token module and SoftHSM2.
#include <gtest/gtest.h>

#include <optional>

#include "SoftHsmToken.h"
#include "TokenObjectFixture.h"
#include "pkcs11/Pkcs11Exception.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

using namespace TokenTest;
using TestToken::ModuleVariant;
using TestToken::TokenState;
using vondrel::pkcs11::TokenKind;
using TokenPinTest = TokenObjectFixture;

// Checks the login rule in both directions: a user login does not open the administrator's
// operations, and an administrator login does not open the user's PIN change.
TEST_F(TokenPinTest, PinOperationsNeedTheirOwnLogin)
{
    Token& token = make(Presets::vondrelQuill2());
    token.loginUser(kUserPin);
    EXPECT_THROW(token.initUserPin(kNewPin), NotLoggedInException);
    EXPECT_THROW(token.unblockUserPin(), NotLoggedInException);
    token.logout();
    token.loginAdmin(kSoPin);
    // kUserPin is the right old PIN here, so the refusal can only come from the missing user
    // login, not from a wrong PIN.
    EXPECT_THROW(token.changePin(kNewPin, kUserPin), NotLoggedInException);
    EXPECT_EQ(stored().user.failedAttempts, 0u);
}

TEST_F(TokenPinTest, ChangePinTakesTheNewPinFirst)
{
    Token& token = make(Presets::vondrelQuill2());
    token.loginUser(kUserPin);
    // The new PIN goes first and the current one second. Swapped, the call would offer kNewPin as
    // the old PIN.
    token.changePin(kNewPin, kUserPin);
    // The old PIN was given as the old one: the token counted no failure.
    EXPECT_EQ(stored().user.failedAttempts, 0u);

    // The logout is needed for the next check: an object still logged in as the user accepts
    // another user login without asking the token, whatever the PIN.
    token.logout();
    EXPECT_THROW(token.loginUser(kUserPin), WrongPinError);
    token.loginUser(kNewPin);
    EXPECT_TRUE(token.isUserLoggedIn());
}

TEST_F(TokenPinTest, AdministratorUnblocksAndSetsTheUserPin)
{
    TokenState state = Presets::vondrelQuill2();
    // With as many failures as the maximum allows, the user's PIN starts out locked, so the login
    // below fails with PinLockedError although kUserPin is right.
    state.user.failedAttempts = state.user.maxRetries;
    Token& token = make(state);
    EXPECT_THROW(token.loginUser(kUserPin), PinLockedError);

    token.loginAdmin(kSoPin);
    token.unblockUserPin();
    // Unblocking clears the failures, so the full 10 tries are back. It does not mark the PIN as
    // one to be changed, unlike initUserPin further down.
    EXPECT_EQ(token.userPinRetriesLeft(), 10u);
    EXPECT_FALSE(token.isDefaultUserPin());

    // A PIN the administrator sets is to be changed, and the same object
    // sees the flag come and go.
    token.initUserPin(kNewPin);
    EXPECT_TRUE(token.isDefaultUserPin());
    token.logout();
    token.loginUser(kNewPin);
    // kNewPin is the current PIN by now, so it stands second and kUserPin becomes the new one.
    token.changePin(kUserPin, kNewPin);
    EXPECT_FALSE(token.isDefaultUserPin());
}

TEST_F(TokenPinTest, AdministratorUnblocksAJaCartaPkiUserPin)
{
    TokenState state = Presets::jacartaLaser();
    state.user.failedAttempts = state.user.maxRetries;
    Token& token = make(state, Presets::aladdinLibrary());
    EXPECT_EQ(token.kind(), TokenKind::jacartaPki);
    token.loginAdmin(kSoPin);
    // This kind is unblocked through a call of its own. The PIN itself is kept: kUserPin logs in
    // again afterwards.
    token.unblockJaCartaUserPin();
    token.logout();
    token.loginUser(kUserPin);
    EXPECT_TRUE(token.isUserLoggedIn());
}

TEST_F(TokenPinTest, WithoutTheVendorListsUnblockingIsTheLibrarysRefusal)
{
    Token& token = make(Presets::vondrelQuill3Touch(), Presets::belmoLibrary(), ModuleVariant::standardOnly);
    // The administrator must be logged in first, or both calls would end in NotLoggedInException
    // before the library could refuse them.
    token.loginAdmin(kSoPin);
    EXPECT_THROW(token.unblockUserPin(), vondrel::pkcs11::FunctionNotSupportedException);
    EXPECT_THROW(token.unblockJaCartaUserPin(), vondrel::pkcs11::FunctionNotSupportedException);
    // The touch test needs no vendor list to answer: without one it says false instead of
    // throwing.
    EXPECT_FALSE(token.needsTouchConfirmation());
}

// SoftHSM2: a standard token without any vendor list.
class SoftHsmTokenObjectTest : public testing::Test {
protected:
    // Must stay declared before token_, whose initialiser calls softHsm_.token(). Members are
    // destroyed in reverse order, so the token object goes first.
    KestrixTest::SoftHsmToken softHsm_;
    std::shared_ptr<Token> token_ = details::makeToken(softHsm_.token());
};

TEST_F(SoftHsmTokenObjectTest, StandardLoginPinChangeAndNoVendorAnswers)
{
    Token& token = *token_;
    EXPECT_EQ(token.kind(), TokenKind::unknown);
    EXPECT_EQ(token.userPinRetriesLeft(), std::nullopt);
    EXPECT_EQ(token.adminPinRetriesLeft(), std::nullopt);
    EXPECT_FALSE(token.needsTouchConfirmation());
    EXPECT_TRUE(token.hasValidLabel());
    // Caught by hand instead of with EXPECT_THROW, because the text of the error is checked too.
    try {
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
    // Setting the user's PIN works without a vendor list, unlike the two unblocking calls. It also
    // brings back kUserPin, which the change above had replaced.
    token.initUserPin(kUserPin);
    token.logout();
    token.loginUser(kUserPin);
    EXPECT_TRUE(token.isUserLoggedIn());
}

} // namespace
} // namespace Kestrix
