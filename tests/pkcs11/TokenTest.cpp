// The token rules (identifier and kind) and the token's life in its slot,
// against a small in-process function list that plays each kind of token.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/Slot.h"
#include "pkcs11/Token.h"
#include "pkcs11/TokenId.h"
#include "pkcs11/TokenKind.h"

namespace vondrel::pkcs11 {
namespace {

template <std::size_t N>
void putPadded(CK_UTF8CHAR (&field)[N], const std::string& text)
{
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

CK_TOKEN_INFO tokenInfo(const std::string& model, const std::string& serial)
{
    CK_TOKEN_INFO info{};
    putPadded(info.model, model);
    putPadded(info.serialNumber, serial);
    return info;
}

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
    EXPECT_THROW(makeTokenId(tokenInfo("Vondrel Quill", "")), std::invalid_argument);
    EXPECT_THROW(makeTokenId(tokenInfo("Vondrel Quill", "xyz")), std::invalid_argument);
    // The widest serial the field holds still fits 64 bits.
    EXPECT_EQ(makeTokenId(tokenInfo("Vondrel Quill", "FFFFFFFFFFFFFFFF")), "18446744073709551615");
}

TEST(TokenKind, DisplayNames)
{
    const std::pair<int, const char*> names[] = {
        {0, "unknown"},        {1, "Vondrel Quill 2.0"}, {2, "Vondrel Quill 3.0"}, {3, "Vondrel Pebble"},
        {4, "Vondrel Relay"}, {5, "Jacarta GOST"},      {6, "Jacarta PKI"},       {7, "yubikey"},
        {8, ""},               {-1, ""},
    };
    for (const auto& [kind, name] : names) {
        EXPECT_EQ(tokenKindName(static_cast<TokenKind>(kind)), name) << kind;
    }
}

// --- A function list that plays one token in slot 1 ---------------------

struct FakeToken {
    std::string model = "SoftHSM v2";
    std::string serial = "0000000A";
    CK_BYTE firmwareMajor = 1;
    CK_ULONG tokenClass = 1;
    int tokenInfoObjects = 1;
    std::optional<bool> commonStorage;
    std::optional<CK_ULONG> additionalStorages;
    CK_RV openSessionResult = CKR_OK;
    CK_FLAGS slotFlags = CKF_TOKEN_PRESENT;

    int tokenInfoCalls = 0;
    int openSessionCalls = 0;
    bool searchDelivered = false;
    CK_ULONG presetSizeWord = 0;
    CK_BBOOL jcUserFlag = 0xFF;
};
FakeToken gToken;

constexpr CK_OBJECT_HANDLE kFeatureObject = 0x77;

CK_RV fakeGetSlotInfo(CK_SLOT_ID, CK_SLOT_INFO_PTR info)
{
    *info = CK_SLOT_INFO{};
    putPadded(info->slotDescription, "Reader 1");
    info->flags = gToken.slotFlags;
    return CKR_OK;
}

CK_RV fakeGetTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR info)
{
    ++gToken.tokenInfoCalls;
    *info = tokenInfo(gToken.model, gToken.serial);
    info->firmwareVersion.major = gToken.firmwareMajor;
    return CKR_OK;
}

CK_RV fakeOpenSession(CK_SLOT_ID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session)
{
    ++gToken.openSessionCalls;
    *session = 5;
    return gToken.openSessionResult;
}

CK_RV fakeCloseSession(CK_SESSION_HANDLE)
{
    return CKR_OK;
}

CK_RV fakeFindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR templ, CK_ULONG count)
{
    // Only the maker's token-information feature object is asked for.
    if (count != 2 || templ[0].type != CKA_CLASS || templ[1].type != CKA_HW_FEATURE_TYPE) {
        return CKR_TEMPLATE_INCONSISTENT;
    }
    CK_ULONG objectClass = 0;
    CK_ULONG featureType = 0;
    std::memcpy(&objectClass, templ[0].pValue, sizeof objectClass);
    std::memcpy(&featureType, templ[1].pValue, sizeof featureType);
    if (objectClass != CKO_HW_FEATURE || featureType != 0x80000001) {
        return CKR_TEMPLATE_INCONSISTENT;
    }
    gToken.searchDelivered = false;
    return CKR_OK;
}

CK_RV fakeFindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count)
{
    *count = 0;
    if (!gToken.searchDelivered) {
        for (int index = 0; index < gToken.tokenInfoObjects && *count < maxCount; ++index) {
            objects[(*count)++] = kFeatureObject + index;
        }
        gToken.searchDelivered = true;
    }
    return CKR_OK;
}

CK_RV fakeFindObjectsFinal(CK_SESSION_HANDLE)
{
    return CKR_OK;
}

CK_RV fakeGetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR templ, CK_ULONG count)
{
    CK_RV rv = CKR_OK;
    for (CK_ULONG index = 0; index < count; ++index) {
        CK_ATTRIBUTE& entry = templ[index];
        if (entry.type == 0x8000800D && gToken.commonStorage) {
            if (entry.pValue != nullptr) {
                *static_cast<CK_BBOOL*>(entry.pValue) = *gToken.commonStorage ? CK_TRUE : CK_FALSE;
            }
            entry.ulValueLen = 1;
        } else if (entry.type == 0x8000800E && gToken.additionalStorages) {
            if (entry.pValue != nullptr) {
                std::memcpy(entry.pValue, &*gToken.additionalStorages, sizeof(CK_ULONG));
            }
            entry.ulValueLen = sizeof(CK_ULONG);
        } else {
            entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        }
    }
    return rv;
}

CK_RV fakeGetMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count)
{
    const CK_MECHANISM_TYPE offered[] = {CKM_SHA256, CKM_ECDSA};
    if (mechanisms != nullptr) {
        std::memcpy(mechanisms, offered, sizeof offered);
    }
    *count = 2;
    return CKR_OK;
}

// The maker's extended token information, written at its byte offsets.
CK_RV fakeExtendedTokenInfo(CK_SLOT_ID, ExtendedTokenInfo* info)
{
    auto* bytes = reinterpret_cast<unsigned char*>(info);
    std::memcpy(&gToken.presetSizeWord, bytes, sizeof(CK_ULONG));
    const CK_ULONG flags = 0x200;
    const CK_ULONG adminAttempts = 9;
    const CK_ULONG userAttempts = 4;
    std::memcpy(bytes + 40, &flags, sizeof flags);
    std::memcpy(bytes + 88, &adminAttempts, sizeof adminAttempts);
    std::memcpy(bytes + 104, &userAttempts, sizeof userAttempts);
    std::memcpy(bytes + 208, &gToken.tokenClass, sizeof gToken.tokenClass);
    return CKR_OK;
}

CK_RV fakeJcPinCounter(CK_SLOT_ID, CK_BBOOL user, JcPinCounter* counter)
{
    gToken.jcUserFlag = user;
    const CK_ULONG attempts = user ? 3 : 10;
    std::memcpy(reinterpret_cast<unsigned char*>(counter), &attempts, sizeof attempts);
    return CKR_OK;
}

CK_RV fakeJcGostPinInfo(CK_SLOT_ID, JcGostPinInfo* info)
{
    auto* bytes = reinterpret_cast<unsigned char*>(info);
    const std::uint64_t limit = 10;
    const std::uint64_t used = 3;
    std::memcpy(bytes + 108, &limit, sizeof limit);
    std::memcpy(bytes + 116, &used, sizeof used);
    return CKR_OK;
}

template <typename Function>
void putEntry(std::vector<unsigned char>& list, std::size_t offset, Function function)
{
    std::memcpy(list.data() + offset, &function, sizeof function);
}

class TokenTest : public testing::Test {
protected:
    TokenTest()
    {
        gToken = {};
        standard_.C_GetSlotInfo = fakeGetSlotInfo;
        standard_.C_GetTokenInfo = fakeGetTokenInfo;
        standard_.C_OpenSession = fakeOpenSession;
        standard_.C_CloseSession = fakeCloseSession;
        standard_.C_FindObjectsInit = fakeFindObjectsInit;
        standard_.C_FindObjects = fakeFindObjects;
        standard_.C_FindObjectsFinal = fakeFindObjectsFinal;
        standard_.C_GetAttributeValue = fakeGetAttributeValue;
        standard_.C_GetMechanismList = fakeGetMechanismList;
        putEntry(extended_, 8 + 8 * 2, &fakeExtendedTokenInfo);
        putEntry(jc_, 2 + 8 * 21, &fakeJcGostPinInfo);
        putEntry(jc_, 2 + 8 * 118, &fakeJcPinCounter);
    }

    std::shared_ptr<Token> makeToken(bool withVendorLists = true)
    {
        lists_.emplace(&standard_,
                       withVendorLists ? reinterpret_cast<ExtendedFunctionList*>(extended_.data()) : nullptr,
                       withVendorLists ? reinterpret_cast<JcFunctionList*>(jc_.data()) : nullptr);
        CK_SLOT_INFO info{};
        fakeGetSlotInfo(1, &info);
        return std::make_shared<Token>(*lists_, 1, info, "/fake/module.so");
    }

    TokenKind kindOf(Token& token)
    {
        Session session = token.openSession(CKF_RW_SESSION);
        return token.getKind(session);
    }

    CK_FUNCTION_LIST standard_{};
    std::vector<unsigned char> extended_ = std::vector<unsigned char>(8 + 8 * 31);
    std::vector<unsigned char> jc_ = std::vector<unsigned char>(2 + 8 * 119);
    std::optional<FunctionLists> lists_;
};

struct KindCase {
    std::string model;
    CK_BYTE firmwareMajor;
    CK_ULONG tokenClass;
    std::optional<bool> commonStorage;
    std::optional<CK_ULONG> additionalStorages;
    TokenKind kind;
};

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

    gToken.tokenInfoObjects = 1;
    gToken.firmwareMajor = 30;
    EXPECT_EQ(kindOf(*token), TokenKind::vondrelQuill3);
    EXPECT_EQ(gToken.presetSizeWord, 256u);

    gToken.firmwareMajor = 1;
    const int calls = gToken.tokenInfoCalls;
    EXPECT_EQ(kindOf(*token), TokenKind::vondrelQuill3);
    EXPECT_EQ(gToken.tokenInfoCalls, calls);
}

TEST_F(TokenTest, MakersTokenWithoutTheExtendedListIsNotSupported)
{
    gToken.model = "Vondrel Quill";
    const auto token = makeToken(false);
    EXPECT_THROW(kindOf(*token), FunctionNotSupportedException);
    EXPECT_FALSE(token->hasExtendedFunctionList());
}

TEST_F(TokenTest, IdentifierIsCachedAndFailuresAreNot)
{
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
    EXPECT_EQ(gToken.tokenInfoCalls, 0);
    EXPECT_EQ(gToken.openSessionCalls, 0);
}

TEST_F(TokenTest, ModuleSayingTheTokenIsGoneMarksItAbsent)
{
    gToken.openSessionResult = CKR_DEVICE_REMOVED;
    const auto token = makeToken();
    EXPECT_THROW(token->openSession(0), DeviceRemovedException);
    EXPECT_TRUE(token->isPresent());

    gToken.openSessionResult = CKR_TOKEN_NOT_PRESENT;
    EXPECT_THROW(token->openSession(0), TokenNotPresentException);
    EXPECT_FALSE(token->isPresent());
    EXPECT_EQ(gToken.openSessionCalls, 2);
}

TEST_F(TokenTest, VendorRecordsAreReadAtTheirOffsets)
{
    const auto token = makeToken();
    const ExtendedTokenInfo info = token->getExtendedTokenInfo();
    EXPECT_EQ(info.flags() & ExtendedTokenInfo::kTouchConfirmationFlag, 0x200u);
    EXPECT_EQ(info.adminPinAttemptsLeft(), 9u);
    EXPECT_EQ(info.userPinAttemptsLeft(), 4u);
    EXPECT_EQ(info.tokenClass(), 1u);

    EXPECT_EQ(token->getJcPinCounter(true).attemptsLeft(), 3u);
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

    CK_SLOT_INFO info{};
    info.flags = CKF_TOKEN_PRESENT;
    slot.update(info);
    EXPECT_EQ(slot.getToken(), first);

    info.flags = 0;
    slot.update(info);
    EXPECT_FALSE(slot.getToken());
    EXPECT_FALSE(first->isPresent());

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
    gToken.slotFlags = 0;
    lists_.emplace(&standard_, nullptr, nullptr);
    const Slot slot(*lists_, 4, "");
    EXPECT_EQ(slot.getId(), 4u);
    EXPECT_FALSE(slot.getToken());
}

} // namespace
} // namespace vondrel::pkcs11
