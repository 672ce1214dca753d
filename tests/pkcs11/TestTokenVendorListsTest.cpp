// The vendors' entries through the token library, against the test token
// module: the maker's extended information with its counters, flags and
// class, the other vendor's PIN records, both unblocking entries, the
// maker's other entries, their failures, and a module without the lists.
#include <string>
#include <vector>

#include "TestTokenFixture.h"
#include "pkcs11/Pkcs11Exception.h"

namespace vondrel::pkcs11 {
namespace {

namespace Presets = TestToken::Presets;
using VendorListsTest = TestTokenFixture;

// Drives the vendors' entries through Token and Session, against a module loaded with a preset
// token state, and checks the values and exceptions that come back. A test copies a preset and
// sets retry limits or earlier failures before loadWithToken, then opens a session, because logins
// are what move the PIN counters. A record is fetched again after the counters change. Failures
// are planted with directory().addFault ahead of the call they are meant for, and the tests at the
// end cover a module without the vendor lists and list getters that fail.
const Utils::SecureString kUserPin = Presets::kDefaultUserPin;
const Utils::SecureString kSoPin = Presets::kDefaultSoPin;
const Utils::SecureString kWrongPin = "00000000";

TEST_F(VendorListsTest, ExtendedInformationCountsAttemptsLeftAndShowsFlagsAndClass)
{
    TokenState state = Presets::vondrelQuill3Touch();
    // Unequal limits, 5 and 7, make a swap of the two counters show.
    state.user.maxRetries = 5;
    state.so.maxRetries = 7;
    const std::shared_ptr<Token> token = loadWithToken(state);
    ASSERT_TRUE(token);
    ASSERT_TRUE(token->hasExtendedFunctionList());
    Session session = token->openSession(CKF_RW_SESSION);

    ExtendedTokenInfo info = token->getExtendedTokenInfo();
    EXPECT_EQ(info.flags() & ExtendedTokenInfo::kTouchConfirmationFlag, 0x200u);
    EXPECT_EQ(info.userPinAttemptsLeft(), 5u);
    EXPECT_EQ(info.adminPinAttemptsLeft(), 7u);
    EXPECT_EQ(info.tokenClass(), 1u);

    EXPECT_THROW(session.login(kWrongPin, CKU_USER), PinIncorrectException);
    EXPECT_THROW(session.login(kWrongPin, CKU_USER), PinIncorrectException);
    EXPECT_THROW(session.login(kWrongPin, CKU_SO), PinIncorrectException);
    // Two wrong user PINs take 5 down to 3, and one wrong SO PIN takes 7 down to 6; the record
    // fetched before the logins still holds the old numbers.
    info = token->getExtendedTokenInfo();
    EXPECT_EQ(info.userPinAttemptsLeft(), 3u);
    EXPECT_EQ(info.adminPinAttemptsLeft(), 6u);

    session.login(kUserPin, CKU_USER);
    // A right PIN gives the full count back, so 3 returns to 5.
    EXPECT_EQ(token->getExtendedTokenInfo().userPinAttemptsLeft(), 5u);
}

TEST_F(VendorListsTest, ExtendedInformationOfATokenWithoutTouchAndOfAnotherClass)
{
    const std::shared_ptr<Token> token = loadWithToken(Presets::vondrelPebble());
    ASSERT_TRUE(token);
    const ExtendedTokenInfo info = token->getExtendedTokenInfo();
    // Just the masked bit is compared, so other flags of the token do not disturb the check.
    EXPECT_EQ(info.flags() & ExtendedTokenInfo::kTouchConfirmationFlag, 0u);
    EXPECT_EQ(info.tokenClass(), 2u);
}

TEST_F(VendorListsTest, MakersUnblockingNeedsTheAdministratorAndGivesTheAttemptsBack)
{
    TokenState state = Presets::vondrelQuill2();
    // With as many failures as retries the PIN starts out locked: even the right PIN is refused,
    // and the counter reads 0.
    state.user.failedAttempts = state.user.maxRetries;
    const std::shared_ptr<Token> token = loadWithToken(state);
    ASSERT_TRUE(token);
    Session session = token->openSession(CKF_RW_SESSION);
    EXPECT_THROW(session.login(kUserPin, CKU_USER), PinLockedException);
    EXPECT_EQ(token->getExtendedTokenInfo().userPinAttemptsLeft(), 0u);

    // Asked before the login first, to show that the refusal comes from the missing SO login and
    // not from the state of the PIN.
    EXPECT_THROW(session.callExtendedSessionFunction(), UserNotLoggedInException);
    session.login(kSoPin, CKU_SO);
    session.callExtendedSessionFunction();
    EXPECT_EQ(token->getExtendedTokenInfo().userPinAttemptsLeft(), state.user.maxRetries);
    // The SO has to log out first, since a token takes one login at a time. The user login after
    // it proves that the PIN works again, beyond what the counter says.
    session.logout();
    session.login(kUserPin, CKU_USER);
    EXPECT_EQ(session.getState(), SessionState::userRW);
}

TEST_F(VendorListsTest, MakersOtherEntriesAreReachedWithTheirArguments)
{
    const std::shared_ptr<Token> token = loadWithToken(Presets::vondrelQuill3());
    ASSERT_TRUE(token);
    Session session = token->openSession(CKF_RW_SESSION);
    EXPECT_EQ(session.getExtendedText(), "Belmo Co. Vondrel Quill");
    // These two calls give no result to compare; an exception out of either would fail the test.
    session.callExtendedSessionFunction2({1, 2, 3});
    token->callExtendedSlotFunction({4, 5}, 6);
}

TEST_F(VendorListsTest, OtherVendorsPinCounterCountsBothPinsAndItsEntryUnblocks)
{
    TokenState state = Presets::jacartaLaser();
    state.user.maxRetries = 5;
    state.so.maxRetries = 4;
    const std::shared_ptr<Token> token = loadWithToken(state, Presets::aladdinLibrary());
    ASSERT_TRUE(token);
    Session session = token->openSession(CKF_RW_SESSION);
    EXPECT_THROW(session.login(kWrongPin, CKU_USER), PinIncorrectException);
    EXPECT_THROW(session.login(kWrongPin, CKU_USER), PinIncorrectException);
    EXPECT_THROW(session.login(kWrongPin, CKU_SO), PinIncorrectException);
    // The argument true asks for the user's counter and false for the SO's. Both read 3 here, from
    // 5 - 2 and 4 - 1, so the later values 4 and 5 are what tell the two apart.
    EXPECT_EQ(token->getJcPinCounter(true).attemptsLeft(), 3u);
    EXPECT_EQ(token->getJcPinCounter(false).attemptsLeft(), 3u);

    EXPECT_THROW(token->callJcSlotFunction(), UserNotLoggedInException);
    session.login(kSoPin, CKU_SO);
    // The successful SO login restores its own counter to 4 and is also what the unblocking entry
    // needs.
    EXPECT_EQ(token->getJcPinCounter(false).attemptsLeft(), 4u);
    token->callJcSlotFunction();
    // The user's counter goes from 3 to 5 without a successful user login, so the entry alone did
    // it.
    EXPECT_EQ(token->getJcPinCounter(true).attemptsLeft(), 5u);
}

TEST_F(VendorListsTest, OtherVendorsGostRecordHoldsTheMaximumAndTheFailures)
{
    TokenState state = Presets::jacartaGost();
    state.user.maxRetries = 10;
    const std::shared_ptr<Token> token = loadWithToken(state, Presets::aladdinLibrary());
    ASSERT_TRUE(token);
    Session session = token->openSession(CKF_RW_SESSION);
    // Three failures stay below the limit of 10, so the error is still a wrong PIN and not a
    // locked one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_THROW(session.login(kWrongPin, CKU_USER), PinIncorrectException);
    }
    // This record holds failures made, not attempts left: 3, where a count of attempts left would
    // be 7. The raw words and the named getters are both checked, which ties each getter to its
    // offset.
    const JcGostPinInfo info = token->getJcGostPinInfo();
    EXPECT_EQ(info.wordAt(108), 10u);
    EXPECT_EQ(info.wordAt(116), 3u);
    EXPECT_EQ(info.userPinMaxAttempts(), 10u);
    EXPECT_EQ(info.userPinFailedAttempts(), 3u);
}

TEST_F(VendorListsTest, FailingVendorEntriesThrowTheirClass)
{
    const std::shared_ptr<Token> token = loadWithToken(Presets::jacartaGost(), Presets::aladdinLibrary());
    ASSERT_TRUE(token);
    // Four entries get four different codes, so a call that reached the wrong entry would throw
    // the wrong class.
    directory().addFault("EX_2", CKR_DEVICE_ERROR);
    directory().addFault("JC_21", CKR_DEVICE_MEMORY);
    directory().addFault("JC_118", CKR_TOKEN_NOT_RECOGNIZED);
    directory().addFault("JC_11", 0x8000000AUL);
    EXPECT_THROW(token->getExtendedTokenInfo(), DeviceErrorException);
    EXPECT_THROW(token->getJcGostPinInfo(), DeviceMemoryException);
    EXPECT_THROW(token->getJcPinCounter(true), TokenNotRecognizedException);
    EXPECT_THROW(token->callJcSlotFunction(), InappropriatePinException);
}

// Every vendor call is refused with the module's own "not supported" class.
template <typename Call>
void expectNotSupported(Call call)
{
    try {
        call();
        // Records the failure without leaving the test, so the caller's remaining calls are still
        // tried. An exception of another class is not caught here and fails the test itself.
        ADD_FAILURE() << "nothing thrown";
    } catch (const FunctionNotSupportedException& error) {
        EXPECT_EQ(error.getRv(), 0x54u);
    }
}

TEST_F(VendorListsTest, ModuleWithoutTheVendorListsRefusesEveryVendorCall)
{
    // The token state is one that other tests use with the vendor lists, so the refusals below
    // come from the module variant.
    const std::shared_ptr<Token> token =
        loadWithToken(Presets::vondrelQuill3(), Presets::belmoLibrary(), ModuleVariant::standardOnly);
    ASSERT_TRUE(token);
    // A missing list shows as a null pointer after a load that succeeded.
    EXPECT_EQ(module().getExtendedFunctionList(), nullptr);
    EXPECT_EQ(module().getJcFunctionList(), nullptr);
    EXPECT_FALSE(token->hasExtendedFunctionList());
    Session session = token->openSession(CKF_RW_SESSION);

    expectNotSupported([&] { token->getExtendedTokenInfo(); });
    expectNotSupported([&] { token->callExtendedSlotFunction({1}, 2); });
    expectNotSupported([&] { token->getJcPinCounter(true); });
    expectNotSupported([&] { token->getJcGostPinInfo(); });
    expectNotSupported([&] { token->callJcSlotFunction(); });
    expectNotSupported([&] { session.callExtendedSessionFunction(); });
    expectNotSupported([&] { session.callExtendedSessionFunction2({1}); });
    expectNotSupported([&] { session.getExtendedText(); });
}

TEST_F(VendorListsTest, FailingVendorListGetterFailsTheLoad)
{
    // Both faults must be spent after one load: the second load has to get past this getter to
    // fail in the other one, and the third has to succeed.
    directory().addFault("C_EX_GetFunctionListExtended", CKR_HOST_MEMORY);
    EXPECT_THROW(load(), HostMemoryException);
    directory().addFault("JC_GetFunctionList", CKR_GENERAL_ERROR);
    EXPECT_THROW(load(), GeneralErrorException);
    EXPECT_NE(load().getJcFunctionList(), nullptr);
}

} // namespace
} // namespace vondrel::pkcs11
