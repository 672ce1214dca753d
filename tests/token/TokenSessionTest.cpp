// The token object's one session: login state without extra token calls,
// no session for the login tests, which failures stay the token library's
// own, what it reads from the token, and a removed token.
#include <gtest/gtest.h>

#include <string>

#include "TokenObjectFixture.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/TypedAttribute.h"
#include "token/TokenExceptions.h"

namespace Kestrix {
namespace {

using namespace TokenTest;
using TestToken::TokenState;
using vondrel::pkcs11::TokenKind;
using TokenSessionTest = TokenObjectFixture;

// Runs the same check for the user and then for the administrator: once logged in, a second login
// of the same kind returns at once.
TEST_F(TokenSessionTest, ALoggedInObjectLogsInAgainWithoutAskingTheToken)
{
    Token& token = make(Presets::vondrelQuill2());
    token.loginUser(kUserPin);
    // A login that reached the token now would fail.
    const std::string failingLogin = directory().addFault("C_Login", CKR_DEVICE_ERROR, 1, 0);
    // Both the wrong PIN and the fault would make this call throw if it reached the token. It
    // returns quietly, and the counter stays at 0.
    token.loginUser(kWrongPin);
    EXPECT_EQ(stored().user.failedAttempts, 0u);
    EXPECT_TRUE(token.isUserLoggedIn());

    // The fault has to go before the administrator's login, which is a real one and must reach the
    // token.
    directory().removeFault(failingLogin);
    token.logout();
    EXPECT_FALSE(token.isUserLoggedIn());
    token.loginAdmin(kSoPin);
    directory().addFault("C_Login", CKR_DEVICE_ERROR, 1, 0);
    token.loginAdmin(kWrongPin);
    EXPECT_EQ(stored().so.failedAttempts, 0u);
    EXPECT_TRUE(token.isAdminLoggedIn());
    // The two states exclude each other: with the administrator logged in, the user is not.
    EXPECT_FALSE(token.isUserLoggedIn());

    token.logout();
    EXPECT_FALSE(token.isAdminLoggedIn());
}

TEST_F(TokenSessionTest, WithoutASessionNobodyIsLoggedInAndNoneIsOpened)
{
    Token& token = make(Presets::vondrelQuill2());
    // With this fault an attempt to open a session fails, so each call below that answers normally
    // shows that it opened none.
    const std::string noSessions = directory().addFault("C_OpenSession", CKR_DEVICE_ERROR, 1, 0);

    EXPECT_FALSE(token.isUserLoggedIn());
    EXPECT_FALSE(token.isAdminLoggedIn());
    // Without a session a logout has nothing to do and does not throw.
    token.logout();
    // The login is checked before a session is needed: these four calls give NotLoggedInException
    // and not the device error of the fault.
    EXPECT_THROW(token.changePin(kNewPin, kUserPin), NotLoggedInException);
    EXPECT_THROW(token.initUserPin(kNewPin), NotLoggedInException);
    EXPECT_THROW(token.unblockUserPin(), NotLoggedInException);
    EXPECT_THROW(token.unblockJaCartaUserPin(), NotLoggedInException);
    // The slot's information needs no session either.
    EXPECT_EQ(token.minPinLength(), 6u);
    EXPECT_TRUE(token.hasValidLabel());
    EXPECT_FALSE(token.isDefaultUserPin());

    // The first operation that needs the session opens it.
    EXPECT_THROW(token.loginUser(kUserPin), TokenCritical);
    directory().removeFault(noSessions);
    token.loginUser(kUserPin);
    EXPECT_TRUE(token.isUserLoggedIn());
}


TEST_F(TokenSessionTest, CountersLogoutAndTouchTestGiveTheLibrarysOwnFailures)
{
    Token& token = make(Presets::vondrelQuill3Touch());
    // The kind, which the counters ask first, is known from here on.
    EXPECT_EQ(token.kind(), TokenKind::vondrelQuill3);
    EXPECT_TRUE(token.needsTouchConfirmation());
    token.loginUser(kUserPin);

    // The faults are set only after the login and the first answers above, which need a working
    // token.
    directory().addFault("EX_2", CKR_DEVICE_ERROR, 1, 0);
    directory().addFault("C_Logout", CKR_DEVICE_ERROR, 1, 0);
    directory().addFault("C_GetTokenInfo", CKR_DEVICE_ERROR, 1, 0);
    EXPECT_THROW(token.userPinRetriesLeft(), vondrel::pkcs11::DeviceErrorException);
    EXPECT_THROW(token.adminPinRetriesLeft(), vondrel::pkcs11::DeviceErrorException);
    EXPECT_THROW(token.needsTouchConfirmation(), vondrel::pkcs11::DeviceErrorException);
    // The logout passes on the library's exception as well, although the user is logged in and the
    // session is open.
    EXPECT_THROW(token.logout(), vondrel::pkcs11::DeviceErrorException);
    // Everything else is translated.
    try {
        // The same CKR_DEVICE_ERROR arrives here as TokenCritical, with a text of its own and the
        // library's code kept in code().
        token.tokenInfo();
        ADD_FAILURE() << "nothing thrown";
    } catch (const TokenCritical& error) {
        EXPECT_STREQ(error.what(), "Token device error");
        EXPECT_EQ(error.code(), CKR_DEVICE_ERROR);
    }
}

TEST_F(TokenSessionTest, IdentityKindAndPinLimitsComeFromTheToken)
{
    // The serial is hexadecimal and the id is its decimal value, filled with zeros to ten digits:
    // 0000000B is 11, so the id is 0000000011.
    Token& token = make(Presets::vondrelQuill3("0000000B"));
    EXPECT_EQ(token.id(), "0000000011");
    EXPECT_EQ(token.kind(), TokenKind::vondrelQuill3);
    EXPECT_EQ(token.libraryPath(), TestToken::builtModulePath().string());
    EXPECT_EQ(token.slotId(), 0u);
    EXPECT_EQ(token.maxPinLength(), 32u);

    // Read afresh on every call.
    directory().updateToken(kToken, [](TokenState& state) {
        state.minPinLength = 8;
        state.maxPinLength = 16;
    });
    EXPECT_EQ(token.minPinLength(), 8u);
    EXPECT_EQ(token.maxPinLength(), 16u);

    // The session's search sees the maker's token-information object.
    const vondrel::pkcs11::AttributeMap features{
        vondrel::pkcs11::TypedAttribute<vondrel::pkcs11::AttributeType::class_>(
            vondrel::pkcs11::ObjectClass::hwFeature)};
    EXPECT_EQ(token.findObjects(features).size(), 1u);
}

TEST_F(TokenSessionTest, RemovedTokenFailsAsNotPresentAndKeepsFailing)
{
    Token& token = make(Presets::vondrelQuill2());
    token.loginUser(kUserPin);
    directory().remove(0);

    // The second round shows that the first failure did not reset the object into opening a new
    // session.
    for (int round = 0; round < 2; ++round) {
        try {
            // The user was logged in before the removal, yet the call does not return early as it
            // does with the token in place: the removal is noticed first.
            token.loginUser(kUserPin);
            ADD_FAILURE() << "logged in to a removed token";
        } catch (const TokenNotPresent& error) {
            EXPECT_STREQ(error.what(), "Token removed");
            EXPECT_EQ(error.code(), CKR_DEVICE_REMOVED);
        }
        // Throws instead of answering false, so a caller can tell a removed token from one that is
        // merely logged out.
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

TEST_F(TokenSessionTest, TokenRemovedBeforeTheFirstSessionKeepsFailing)
{
    // The object is made while the token is present but has no session yet when the token goes,
    // unlike in the test above.
    Token& token = make(Presets::jacartaGost(), Presets::aladdinLibrary());
    directory().remove(0);
    EXPECT_THROW(token.loginUser(kUserPin), TokenNotPresent);
    directory().insert(0, kToken);
    // The failed first login is final for this object: the token put back in the same slot does
    // not revive it.
    EXPECT_THROW(token.loginUser(kUserPin), TokenNotPresent);
    // The kind was not asked for in this test before the removal, and it cannot be found out
    // afterwards.
    EXPECT_THROW(token.kind(), TokenNotPresent);
}

} // namespace
} // namespace Kestrix
