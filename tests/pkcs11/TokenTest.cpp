// The token rules (identifier and kind) and the token's life in its slot,
// against a small in-process function list that plays each kind of token
// (FakeTokenFunctions).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeTokenFunctions.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/Slot.h"
#include "pkcs11/Token.h"
#include "pkcs11/TokenId.h"
#include "pkcs11/TokenKind.h"

namespace vondrel::pkcs11 {
namespace {

using faketoken::fakeGetSlotInfo;
using faketoken::gToken;
using faketoken::putPadded;
using faketoken::tokenInfo;

// Checks how a token's identifier, kind and presence are worked out, with the module's answers
// taken from the global gToken. Tables cover the two rules, while the TokenTest cases change
// gToken between calls to see whether an answer was kept or asked for again. The call counters in
// gToken show when the module was not called. TokenTest clears gToken, holds the function tables
// and builds tokens on them; the last tests go through Slot, which makes and drops the Token
// objects.
struct TokenIdCase {
    std::string model;
    std::string serial;
    std::string id;
};

class TokenIdTest : public testing::TestWithParam<TokenIdCase> {};

TEST_P(TokenIdTest, FollowsTheIdentifierRule)
{
    EXPECT_EQ(makeTokenId(tokenInfo(GetParam().model, GetParam().serial)), GetParam().id);
}

// A hexadecimal serial becomes a decimal number padded to ten digits: 0000000A is 10 and gives
// 0000000010, while a longer number keeps all its digits. Leading blanks and 0x are skipped and
// reading stops at the first other character, so "  12zz" is 0x12, or 18. The JaCarta models
// listed keep the serial as text and add a suffix, which is why an empty serial is accepted there.
INSTANTIATE_TEST_SUITE_P(
    Serials, TokenIdTest,
    testing::Values(TokenIdCase{"Vondrel Quill", "0000000A", "0000000010"},
                    TokenIdCase{"Vondrel Quill", "FFFFFFFF", "4294967295"},
                    TokenIdCase{"Vondrel Quill", "00FF00FF00FF00FF", "71777214294589695"},
                    TokenIdCase{"SoftHSM v2", "0x1f", "0000000031"},
                    TokenIdCase{"SoftHSM v2", "  12zz", "0000000018"},
                    TokenIdCase{"JaCarta GOST 2.0", "0102030405060708", "0102030405060708-GOST"},
                    TokenIdCase{"JaCarta Laser", "4A43000012345678", "4A43000012345678-PKI"},
                    TokenIdCase{"JaCarta Laser", "", "-PKI"}));

TEST(TokenId, SerialsThatAreNoHexadecimalNumberThrow)
{
    // Neither an empty serial nor one that starts with a letter beyond F holds a digit to convert,
    // so this model has no identifier to give.
    EXPECT_THROW(makeTokenId(tokenInfo("Vondrel Quill", "")), std::invalid_argument);
    EXPECT_THROW(makeTokenId(tokenInfo("Vondrel Quill", "xyz")), std::invalid_argument);
    // The widest serial the field holds still fits 64 bits.
    EXPECT_EQ(makeTokenId(tokenInfo("Vondrel Quill", "FFFFFFFFFFFFFFFF")), "18446744073709551615");
}

TEST(TokenKind, DisplayNames)
{
    // Plain numbers instead of enumerators fix the enumeration's values as well. 0 has the name
    // "unknown", while values outside the list, 8 and -1, give an empty name.
    const std::pair<int, const char*> names[] = {
        {0, "unknown"},        {1, "Vondrel Quill 2.0"}, {2, "Vondrel Quill 3.0"}, {3, "Vondrel Pebble"},
        {4, "Vondrel Relay"}, {5, "Jacarta GOST"},      {6, "Jacarta PKI"},       {7, "yubikey"},
        {8, ""},               {-1, ""},
    };
    for (const auto& [kind, name] : names) {
        EXPECT_EQ(tokenKindName(static_cast<TokenKind>(kind)), name) << kind;
    }
}

class TokenTest : public testing::Test {
protected:
    // gToken is global, so what the test before left in it has to be cleared.
    TokenTest() { gToken = {}; }

    // Builds the lists anew in lists_ and then a token in slot 1. Each call replaces the lists of
    // the call before, so a test makes one token with it.
    std::shared_ptr<Token> makeToken(bool withVendorLists = true)
    {
        // The vendor tables are byte buffers viewed as their list types; a null pointer plays a
        // module that lacks them.
        lists_.emplace(&standard_,
                       withVendorLists ? reinterpret_cast<ExtendedFunctionList*>(extended_.data()) : nullptr,
                       withVendorLists ? reinterpret_cast<JcFunctionList*>(jc_.data()) : nullptr);
        CK_SLOT_INFO info{};
        fakeGetSlotInfo(1, &info);
        return std::make_shared<Token>(*lists_, 1, info, "/fake/module.so");
    }

    // getKind works through an open session, so each question opens one of its own.
    TokenKind kindOf(Token& token)
    {
        Session session = token.openSession(CKF_RW_SESSION);
        return token.getKind(session);
    }

    // The tables are declared before lists_, which points into them, so they are built before it
    // and destroyed after it.
    CK_FUNCTION_LIST standard_ = faketoken::standardFunctions();
    std::vector<unsigned char> extended_ = faketoken::extendedFunctions();
    std::vector<unsigned char> jc_ = faketoken::jcFunctions();
    std::optional<FunctionLists> lists_;
};

struct KindCase {
    std::string model;
    CK_BYTE firmwareMajor;
    CK_ULONG tokenClass;
    // An empty value is a case of its own beside false.
    std::optional<bool> commonStorage;
    std::optional<CK_ULONG> additionalStorages;
    TokenKind kind;
};

// Adds the parameter to the TokenTest fixture through WithParamInterface; TestWithParam would
// bring in a second testing::Test base.
class TokenKindTest : public TokenTest, public testing::WithParamInterface<KindCase> {};

TEST_P(TokenKindTest, FollowsTheKindRule)
{
    const KindCase& input = GetParam();
    gToken.model = input.model;
    gToken.firmwareMajor = input.firmwareMajor;
    gToken.tokenClass = input.tokenClass;
    gToken.commonStorage = input.commonStorage;
    gToken.additionalStorages = input.additionalStorages;
    const auto token = makeToken();
    EXPECT_EQ(kindOf(*token), input.kind);
}

// For the Quill model with class 1, common storage together with exactly one additional storage
// gives the Relay, at firmware 29 and at 31. Two storages, false or a missing value fall back to
// the firmware, where 29 means Quill 2 and 30 means Quill 3. Class 0 is unknown, and the Pebble
// row keeps its kind despite the same storages. The other models go by name, where case counts:
// "Yubikey" is not "YubiKey". Class 1 alone does not make SoftHSM a maker's token.
INSTANTIATE_TEST_SUITE_P(
    Models, TokenKindTest,
    testing::Values(KindCase{"Vondrel Quill", 29, 1, {}, {}, TokenKind::vondrelQuill2},
                    KindCase{"Vondrel Quill", 30, 1, {}, {}, TokenKind::vondrelQuill3},
                    KindCase{"Vondrel Quill", 29, 1, true, 1, TokenKind::vondrelRelay},
                    KindCase{"Vondrel Quill", 31, 1, true, 1, TokenKind::vondrelRelay},
                    KindCase{"Vondrel Quill", 29, 1, true, 2, TokenKind::vondrelQuill2},
                    KindCase{"Vondrel Quill", 29, 1, false, 1, TokenKind::vondrelQuill2},
                    KindCase{"Vondrel Quill", 29, 1, true, {}, TokenKind::vondrelQuill2},
                    KindCase{"Vondrel Pebble", 40, 2, true, 1, TokenKind::vondrelPebble},
                    KindCase{"Vondrel Quill", 29, 0, {}, {}, TokenKind::unknown},
                    KindCase{"JaCarta GOST 2.0", 1, 0, {}, {}, TokenKind::jacartaGost},
                    KindCase{"JaCarta Laser", 1, 0, {}, {}, TokenKind::jacartaPki},
                    KindCase{"JaCarta PRO", 1, 0, {}, {}, TokenKind::unknown},
                    KindCase{"YubiKey 5 NFC", 1, 0, {}, {}, TokenKind::yubikey},
                    KindCase{"Yubikey 5 NFC", 1, 0, {}, {}, TokenKind::unknown},
                    KindCase{"SoftHSM v2", 2, 1, {}, {}, TokenKind::unknown}));

TEST_F(TokenTest, KindIsComputedOnceAndFailuresAreNotCached)
{
    gToken.model = "Vondrel Quill";
    // Two token information objects fail just as none does further down: the rule needs exactly
    // one.
    gToken.tokenInfoObjects = 2;
    const auto token = makeToken();
    try {
        kindOf(*token);
        FAIL() << "nothing thrown";
    } catch (const DeviceErrorException& error) {
        EXPECT_EQ(error.getRv(), 0x30u);
    }
    gToken.tokenInfoObjects = 0;
    EXPECT_THROW(kindOf(*token), DeviceErrorException);

    // The same Token now succeeds, so neither failure was kept as its kind.
    gToken.tokenInfoObjects = 1;
    gToken.firmwareMajor = 30;
    EXPECT_EQ(kindOf(*token), TokenKind::vondrelQuill3);
    EXPECT_EQ(gToken.presetSizeWord, 256u);

    // The firmware changes behind the token's back. The kind stays, and the unmoved call count
    // shows that the token information was not read again.
    gToken.firmwareMajor = 1;
    const int calls = gToken.tokenInfoCalls;
    EXPECT_EQ(kindOf(*token), TokenKind::vondrelQuill3);
    EXPECT_EQ(gToken.tokenInfoCalls, calls);
}

TEST_F(TokenTest, MakersTokenWithoutTheExtendedListIsNotSupported)
{
    gToken.model = "Vondrel Quill";
    const auto token = makeToken(false);
    // Without the extended list the kind cannot be found for this model, and the call throws
    // instead of answering "unknown".
    EXPECT_THROW(kindOf(*token), FunctionNotSupportedException);
    EXPECT_FALSE(token->hasExtendedFunctionList());
}

TEST_F(TokenTest, IdentifierIsCachedAndFailuresAreNot)
{
    // The empty serial throws and leaves nothing behind, so FF is read next and gives 255. The
    // change to 01 is not seen, because by then the identifier is kept.
    gToken.serial = "";
    const auto token = makeToken();
    EXPECT_THROW(token->getId(), std::invalid_argument);
    gToken.serial = "FF";
    EXPECT_EQ(token->getId(), "0000000255");
    gToken.serial = "01";
    EXPECT_EQ(token->getId(), "0000000255");
}

TEST_F(TokenTest, AbsentTokenRefusesWithoutCallingTheModule)
{
    const auto token = makeToken();
    token->markAbsent();
    EXPECT_FALSE(token->isPresent());
    try {
        token->getId();
        FAIL() << "nothing thrown";
    } catch (const TokenNotPresentException& error) {
        EXPECT_EQ(error.getRv(), 0xE0u);
    }
    EXPECT_THROW(token->openSession(0), TokenNotPresentException);
    // Both counters at zero show that the token's presence is checked before the module is called.
    EXPECT_EQ(gToken.tokenInfoCalls, 0);
    EXPECT_EQ(gToken.openSessionCalls, 0);
}

TEST_F(TokenTest, ModuleSayingTheTokenIsGoneMarksItAbsent)
{
    // A removed device is thrown as its own class but leaves the token marked present; only
    // CKR_TOKEN_NOT_PRESENT changes that.
    gToken.openSessionResult = CKR_DEVICE_REMOVED;
    const auto token = makeToken();
    EXPECT_THROW(token->openSession(0), DeviceRemovedException);
    EXPECT_TRUE(token->isPresent());

    gToken.openSessionResult = CKR_TOKEN_NOT_PRESENT;
    EXPECT_THROW(token->openSession(0), TokenNotPresentException);
    EXPECT_FALSE(token->isPresent());
    // Two calls reached the module, so the second failure came from its answer and not from a
    // refusal beforehand.
    EXPECT_EQ(gToken.openSessionCalls, 2);
}

TEST_F(TokenTest, VendorRecordsAreReadAtTheirOffsets)
{
    const auto token = makeToken();
    const ExtendedTokenInfo info = token->getExtendedTokenInfo();
    EXPECT_EQ(info.flags() & ExtendedTokenInfo::kTouchConfirmationFlag, 0x200u);
    // The counters differ, 9 and 4, so reading one at the other's offset would show.
    EXPECT_EQ(info.adminPinAttemptsLeft(), 9u);
    EXPECT_EQ(info.userPinAttemptsLeft(), 4u);
    EXPECT_EQ(info.tokenClass(), 1u);

    EXPECT_EQ(token->getJcPinCounter(true).attemptsLeft(), 3u);
    // The fake notes the flag it was passed: true arrives as 1 and false as 0.
    EXPECT_EQ(gToken.jcUserFlag, 1);
    EXPECT_EQ(token->getJcPinCounter(false).attemptsLeft(), 10u);
    EXPECT_EQ(gToken.jcUserFlag, 0);

    const JcGostPinInfo gost = token->getJcGostPinInfo();
    EXPECT_EQ(gost.wordAt(108), 10u);
    EXPECT_EQ(gost.wordAt(116), 3u);
}

TEST_F(TokenTest, MechanismSupportComesFromTheModulesList)
{
    const auto token = makeToken();
    EXPECT_TRUE(token->isMechanismSupported(CKM_ECDSA));
    EXPECT_FALSE(token->isMechanismSupported(CKM_RSA_PKCS));
}

TEST_F(TokenTest, SlotDescriptionLosesOnlyTrailingBlanks)
{
    CK_SLOT_INFO info{};
    putPadded(info.slotDescription, " Reader  2");
    lists_.emplace(&standard_, nullptr, nullptr);
    // The leading blank and the two inner ones stay and only the padding goes. A field of nothing
    // but padding gives an empty text.
    EXPECT_EQ(Token(*lists_, 1, info, "").getSlotDescription(), " Reader  2");
    putPadded(info.slotDescription, "");
    EXPECT_EQ(Token(*lists_, 1, info, "").getSlotDescription(), "");
}

TEST_F(TokenTest, ATokenThatComesBackIsANewObject)
{
    lists_.emplace(&standard_, nullptr, nullptr);
    Slot slot(*lists_, 1, "/fake/module.so");
    const std::shared_ptr<Token> first = slot.getToken();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getSlotDescription(), "Reader 1");
    EXPECT_EQ(first->getLibraryPath(), "/fake/module.so");
    EXPECT_EQ(first->getId(), "0000000010");

    // Only the flags matter for this step: a token that is still present keeps its object, so
    // callers go on sharing it.
    CK_SLOT_INFO info{};
    info.flags = CKF_TOKEN_PRESENT;
    slot.update(info);
    EXPECT_EQ(slot.getToken(), first);

    // When the flag goes, the slot lets go of its token and marks it absent. The pointer held here
    // keeps the old object alive, so it can still be asked.
    info.flags = 0;
    slot.update(info);
    EXPECT_FALSE(slot.getToken());
    EXPECT_FALSE(first->isPresent());

    // The new serial, 0B or 11, shows that the second object works out its own identifier and does
    // not take over the kept 0000000010.
    gToken.serial = "0B";
    info.flags = CKF_TOKEN_PRESENT;
    slot.update(info);
    const std::shared_ptr<Token> second = slot.getToken();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isPresent());
    EXPECT_EQ(second->getId(), "0000000011");
}

TEST_F(TokenTest, SlotWithoutATokenHasNone)
{
    // Without the token-present flag the slot has no token from its construction on.
    gToken.slotFlags = 0;
    lists_.emplace(&standard_, nullptr, nullptr);
    const Slot slot(*lists_, 4, "");
    EXPECT_EQ(slot.getId(), 4u);
    EXPECT_FALSE(slot.getToken());
}

} // namespace
} // namespace vondrel::pkcs11
