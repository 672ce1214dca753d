// The token identifier and kind from what the test token module reports for
// each token it plays: its token information, the maker's extended list and
// hardware-feature object.
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestTokenFixture.h"
#include "pkcs11/Pkcs11Exception.h"

namespace vondrel::pkcs11 {
namespace {

namespace Presets = TestToken::Presets;
using TokenRulesTest = TestTokenFixture;

TokenState withModel(TokenState token, const std::string& model)
{
    token.model = model;
    return token;
}

TokenState withFirmware(TokenState token, CK_BYTE major)
{
    token.firmwareVersion = {major, 0};
    return token;
}

TokenState withTokenClass(TokenState token, CK_ULONG tokenClass)
{
    token.tokenClass = tokenClass;
    return token;
}

// The maker's token-information object replaced by one with these storage
// attributes (an empty one is absent).
TokenState withStorages(TokenState token, std::optional<bool> commonStorage, std::optional<CK_ULONG> additional)
{
    Presets::VendorTokenInfo info;
    info.modelName = token.model;
    info.commonStorage = commonStorage;
    info.additionalStorages = additional;
    // The preset's own objects go first: with a second token-information object beside the new
    // one, getKind would throw instead of giving a kind.
    token.objects.clear();
    token.addObject(Presets::vendorTokenInfoObject(info));
    return token;
}

// One token and the kind expected of it. The name becomes part of the GoogleTest test name, so it
// must be unique in the list and hold only letters, digits and underscores.
struct KindCase {
    const char* name;
    TokenState token;
    TokenKind kind;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KindCase. Failure messages then show the case name and not a dump of the struct.
void PrintTo(const KindCase& input, std::ostream* out)
{
    *out << input.name;
}

// Each preset appears as it is, then with one property bent to show what the kind depends on. A
// relay needs common storage set to true and exactly one additional storage: (true, 2), (false, 1)
// and (true, absent) all leave the token a Quill. The Pebble stays a Pebble even with the relay's
// (true, 1). Token class 0 gives unknown despite a Quill3 model, and the model comparison is
// case-sensitive, so "Yubikey YK5" is unknown too.
std::vector<KindCase> kindCases()
{
    return {
        {"Quill2", Presets::vondrelQuill2(), TokenKind::vondrelQuill2},
        {"Quill3", Presets::vondrelQuill3(), TokenKind::vondrelQuill3},
        {"Quill3Touch", Presets::vondrelQuill3Touch(), TokenKind::vondrelQuill3},
        {"Pebble", Presets::vondrelPebble(), TokenKind::vondrelPebble},
        {"Relay", Presets::vondrelRelay(), TokenKind::vondrelRelay},
        {"RelayWhateverItsFirmware", withFirmware(Presets::vondrelRelay(), 29), TokenKind::vondrelRelay},
        {"TwoAdditionalStoragesAreNoRelay", withStorages(Presets::vondrelQuill2(), true, 2), TokenKind::vondrelQuill2},
        {"CommonStorageFalseIsNoRelay", withStorages(Presets::vondrelQuill3(), false, 1), TokenKind::vondrelQuill3},
        {"OneStorageAttributeIsNoRelay", withStorages(Presets::vondrelQuill3(), true, {}), TokenKind::vondrelQuill3},
        {"PebbleWhateverItsStorages", withStorages(Presets::vondrelPebble(), true, 1), TokenKind::vondrelPebble},
        {"MakersTokenOfClass0", withTokenClass(Presets::vondrelQuill3(), 0), TokenKind::unknown},
        {"JaCartaGost", Presets::jacartaGost(), TokenKind::jacartaGost},
        {"JaCartaLaser", Presets::jacartaLaser(), TokenKind::jacartaPki},
        {"OtherJaCarta", withModel(Presets::jacartaLaser(), "JaCarta PRO"), TokenKind::unknown},
        {"YubiKey", Presets::yubiKey(), TokenKind::yubikey},
        {"YubikeyWithLowerCaseK", withModel(Presets::yubiKey(), "Yubikey YK5"), TokenKind::unknown},
        {"Unsupported", Presets::unsupportedToken(), TokenKind::unknown},
    };
}

class ModuleTokenKindTest : public TestTokenFixture, public testing::WithParamInterface<KindCase> {};

// The kind is read through an open session, so each case runs the whole path: state written,
// module loaded, session opened, objects and token information queried.
TEST_P(ModuleTokenKindTest, FollowsTheKindRule)
{
    const std::shared_ptr<Token> token = loadWithToken(GetParam().token);
    ASSERT_TRUE(token);
    Session session = token->openSession(CKF_RW_SESSION);
    EXPECT_EQ(token->getKind(session), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Tokens, ModuleTokenKindTest, testing::ValuesIn(kindCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TokenRulesTest, MakersKindNeedsExactlyOneTokenInformationObjectAndIsThenKept)
{
    // The preset already carries one token-information object, so this addition makes two and the
    // kind is ambiguous.
    TokenState twoObjects = Presets::vondrelQuill2();
    twoObjects.addObject(Presets::vendorTokenInfoObject({}));
    const std::shared_ptr<Token> token = loadWithToken(twoObjects);
    ASSERT_TRUE(token);
    Session session = token->openSession(CKF_RW_SESSION);
    try {
        token->getKind(session);
        FAIL() << "nothing thrown";
    } catch (const DeviceErrorException& error) {
        EXPECT_EQ(error.getRv(), 0x30u);
    }
    // Now there are none, which must fail just like two. The same Token and session go on being
    // used: the module picks up the changed state without being loaded again.
    directory().updateToken(kToken, [](TokenState& state) { state.objects.clear(); });
    EXPECT_THROW(token->getKind(session), DeviceErrorException);

    // Failures were not kept; the kind found is, whatever the token says later.
    directory().updateToken(kToken, [](TokenState& state) {
        state.addObject(Presets::vendorTokenInfoObject({}));
    });
    EXPECT_EQ(token->getKind(session), TokenKind::vondrelQuill2);
    directory().updateToken(kToken, [](TokenState& state) { state.firmwareVersion = {30, 0}; });
    EXPECT_EQ(token->getKind(session), TokenKind::vondrelQuill2);
}

// The standardOnly variant still loads, shows the token and opens a session. Only the kind of a
// maker's token fails, with 0x54 (CKR_FUNCTION_NOT_SUPPORTED), and the error reaches the caller
// instead of turning into TokenKind::unknown.
TEST_F(TokenRulesTest, MakersTokenWithoutTheExtendedListHasNoKind)
{
    const std::shared_ptr<Token> token =
        loadWithToken(Presets::vondrelQuill3(), Presets::belmoLibrary(), ModuleVariant::standardOnly);
    ASSERT_TRUE(token);
    Session session = token->openSession(CKF_RW_SESSION);
    try {
        token->getKind(session);
        FAIL() << "nothing thrown";
    } catch (const FunctionNotSupportedException& error) {
        EXPECT_EQ(error.getRv(), 0x54u);
    }
}

struct IdCase {
    const char* name;
    TokenState token;
    std::string id;
};

void PrintTo(const IdCase& input, std::ostream* out)
{
    *out << input.name;
}

// Most serials are read as a hexadecimal number and written in decimal, padded with zeros to at
// least ten digits: "0000000A" is 10 and gives "0000000010", while longer results such as the
// 17-digit one are not cut. Leading blanks and a 0x prefix are accepted and reading stops at the
// first other character, so " 12zz" is 0x12, that is 18. JaCarta serials stay text and get a
// suffix for their kind, which is why an empty one gives "-PKI" and no error.
std::vector<IdCase> idCases()
{
    return {
        {"PaddedToTenDigits", Presets::vondrelQuill2("0000000A"), "0000000010"},
        {"TenDigitsAsTheyAre", Presets::vondrelQuill3("FFFFFFFF"), "4294967295"},
        {"SeventeenDigits", Presets::vondrelPebble("00FF00FF00FF00FF"), "71777214294589695"},
        {"HexadecimalPrefix", Presets::unsupportedToken("0x1F"), "0000000031"},
        {"UpToTheFirstOtherCharacter", Presets::unsupportedToken(" 12zz"), "0000000018"},
        {"YubiKey", Presets::yubiKey("00C0FFEE"), "0012648430"},
        {"JaCartaGostKeepsItsSerial", Presets::jacartaGost("0102030405060708"), "0102030405060708-GOST"},
        // The model field holds "JaCarta Laser" and three blanks.
        {"JaCartaLaserKeepsItsSerial", Presets::jacartaLaser("0807060504030201"), "0807060504030201-PKI"},
        {"JaCartaWithoutSerial", Presets::jacartaLaser(""), "-PKI"},
    };
}

class ModuleTokenIdTest : public TestTokenFixture, public testing::WithParamInterface<IdCase> {};

TEST_P(ModuleTokenIdTest, FollowsTheIdentifierRule)
{
    // Unlike the kind, the identifier needs no session.
    const std::shared_ptr<Token> token = loadWithToken(GetParam().token);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->getId(), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Serials, ModuleTokenIdTest, testing::ValuesIn(idCases()),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// An empty serial and one that starts with no hexadecimal digit both throw, and neither failure is
// remembered. The first success is: "FF" gives 255, and the later "01" does not turn the
// identifier into "0000000001".
TEST_F(TokenRulesTest, SerialWithoutAHexadecimalNumberHasNoIdentifierUntilItGetsOne)
{
    const std::shared_ptr<Token> token = loadWithToken(Presets::vondrelQuill3(""));
    ASSERT_TRUE(token);
    EXPECT_THROW(token->getId(), std::invalid_argument);
    directory().updateToken(kToken, [](TokenState& state) { state.serial = "xyz"; });
    EXPECT_THROW(token->getId(), std::invalid_argument);

    directory().updateToken(kToken, [](TokenState& state) { state.serial = "FF"; });
    EXPECT_EQ(token->getId(), "0000000255");
    directory().updateToken(kToken, [](TokenState& state) { state.serial = "01"; });
    EXPECT_EQ(token->getId(), "0000000255");
}

} // namespace
} // namespace vondrel::pkcs11
