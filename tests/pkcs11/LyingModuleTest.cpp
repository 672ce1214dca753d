// The token library over a module that lies about what it wrote back: no
// count or length is believed beyond the room the module was given or the
// library's bounds, and a lie is the token's error, never a read past a
// buffer, an unfilled handle or an allocation of what the module claims.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "LyingModuleControl.h"
#include "pkcs11/ModuleAnswers.h"
#include "pkcs11/Pkcs11.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/TypedAttribute.h"

namespace vondrel::pkcs11 {
namespace {

using lying::Function;
using lying::Kind;
using lying::Lie;

constexpr CK_ULONG kHuge = 0x7fffffff;

std::vector<unsigned char> handleBytes(CK_OBJECT_HANDLE handle)
{
    std::vector<unsigned char> bytes(sizeof handle);
    std::memcpy(bytes.data(), &handle, sizeof handle);
    return bytes;
}

class LyingModuleTest : public testing::Test {
protected:
    // The reads the suite makes of a token, in order; the step that threw
    // DeviceErrorException, or "" when every read went through. The other
    // errors go on. Of the RSA token's private key the modulus and public
    // exponent are read too.
    std::string failingStep(const std::vector<Lie>& lies, lying::Token kind = lying::Token::ec)
    {
        module_.tell(lies, kind);
        const bool rsa = kind == lying::Token::rsa;
        std::string step = "slots";
        try {
            Pkcs11 pkcs11(lying::Module::path());
            const auto slots = pkcs11.getSlotList(true);
            EXPECT_EQ(slots.size(), 1u);
            const auto token = slots.at(0)->getToken();
            step = "mechanisms";
            EXPECT_TRUE(token->isMechanismSupported(rsa ? CKM_RSA_PKCS : CKM_ECDSA));
            step = "objects";
            Session session = token->openSession(CKF_RW_SESSION);
            const std::vector<Object> keys =
                session.findObjects(AttributeMap(TypedAttribute<AttributeType::class_>(ObjectClass::privateKey)));
            EXPECT_EQ(keys.size(), 1u);
            step = "attributes";
            std::vector<AttributeType> types{AttributeType::id, AttributeType::label};
            if (rsa) {
                types.insert(types.end(), {AttributeType::modulus, AttributeType::publicExponent});
            }
            attributes_ = keys.at(0).getAttributeValues(types);
        } catch (const DeviceErrorException&) {
            return step;
        }
        return "";
    }

    lying::Module module_;
    AttributeMap attributes_;
};

TEST_F(LyingModuleTest, WithoutLiesEveryReadGoesThrough)
{
    ASSERT_EQ(failingStep({}), "");
    const auto* id = static_cast<const TypedAttribute<AttributeType::id>*>(attributes_.find(AttributeType::id));
    const auto* label =
        static_cast<const TypedAttribute<AttributeType::label>*>(attributes_.find(AttributeType::label));
    ASSERT_NE(id, nullptr);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(id->value, std::vector<unsigned char>{lying::kKeyId});
    EXPECT_EQ(label->value, lying::kKeyLabel);
}

struct LyingCase {
    const char* name;
    Lie lie;
    const char* failingStep;
    lying::Token token = lying::Token::ec;
};

void PrintTo(const LyingCase& lyingCase, std::ostream* out)
{
    *out << lyingCase.name;
}

class LiesAreDeviceErrors : public LyingModuleTest, public testing::WithParamInterface<LyingCase> {};

TEST_P(LiesAreDeviceErrors, InTheReadTheyWereToldFor)
{
    EXPECT_EQ(failingStep({GetParam().lie}, GetParam().token), GetParam().failingStep);
}

INSTANTIATE_TEST_SUITE_P(
    Lies, LiesAreDeviceErrors,
    testing::Values(
        LyingCase{"SlotCountOf2To31", {Function::getSlotList, 1, Kind::count, kHuge}, "slots"},
        LyingCase{"SlotCountUnavailable", {Function::getSlotList, 1, Kind::count, CK_UNAVAILABLE_INFORMATION}, "slots"},
        LyingCase{"MoreSlotsFetchedThanRoom", {Function::getSlotList, 2, Kind::count, 5}, "slots"},
        LyingCase{"MechanismCountUnavailable",
                  {Function::getMechanismList, 1, Kind::count, CK_UNAVAILABLE_INFORMATION},
                  "mechanisms"},
        LyingCase{"MoreMechanismsFetchedThanRoom", {Function::getMechanismList, 2, Kind::count, 3}, "mechanisms"},
        // One handle written, three counted.
        LyingCase{"FoundHandlesNotWritten", {Function::findObjects, 1, Kind::count, 3}, "objects"},
        LyingCase{"MoreHandlesFoundThanRoom", {Function::findObjects, 1, Kind::count, 33}, "objects"},
        // Every batch the same handle again.
        LyingCase{"SearchWithoutEnd",
                  {Function::findObjects, 0, Kind::content, 0, lying::kAnyAttribute, handleBytes(1)},
                  "objects"},
        LyingCase{"ValueLengthOf2To31", {Function::getAttributeValue, 1, Kind::length, kHuge, CKA_ID}, "attributes"},
        LyingCase{"ValueLongerThanItsBuffer", {Function::getAttributeValue, 2, Kind::length, 4096, CKA_ID},
                  "attributes"},
        LyingCase{"ValueShorterThanAnnounced", {Function::getAttributeValue, 2, Kind::length, 1, CKA_LABEL},
                  "attributes"},
        LyingCase{"ModulusLongerThanItsBuffer",
                  {Function::getAttributeValue, 2, Kind::length, 4096, CKA_MODULUS},
                  "attributes",
                  lying::Token::rsa},
        LyingCase{"ModulusShorterThanAnnounced",
                  {Function::getAttributeValue, 2, Kind::length, 128, CKA_MODULUS},
                  "attributes",
                  lying::Token::rsa}),
    [](const testing::TestParamInfo<LyingCase>& testCase) { return std::string(testCase.param.name); });

TEST_F(LyingModuleTest, TheRsaTokensKeyReadsAsTheModuleHoldsIt)
{
    ASSERT_EQ(failingStep({}, lying::Token::rsa), "");
    const auto* modulus =
        static_cast<const TypedAttribute<AttributeType::modulus>*>(attributes_.find(AttributeType::modulus));
    const auto* exponent = static_cast<const TypedAttribute<AttributeType::publicExponent>*>(
        attributes_.find(AttributeType::publicExponent));
    ASSERT_NE(modulus, nullptr);
    ASSERT_NE(exponent, nullptr);
    ASSERT_EQ(modulus->value.size(), lying::kRsaModulusLength);
    EXPECT_EQ(modulus->value.front(), 0xa1);
    EXPECT_EQ(modulus->value.back(), 0xa7);
    EXPECT_EQ(exponent->value, (std::vector<unsigned char>{0x01, 0x00, 0x01}));
}

// CK_UNAVAILABLE_INFORMATION says the attribute cannot be given, whatever
// the return value: it is left out as for CKR_ATTRIBUTE_TYPE_INVALID.
TEST_F(LyingModuleTest, AValueUnavailableUnderOkIsLeftOut)
{
    ASSERT_EQ(failingStep({{Function::getAttributeValue, 1, Kind::length, CK_UNAVAILABLE_INFORMATION, CKA_LABEL}}),
              "");
    EXPECT_EQ(attributes_.find(AttributeType::label), nullptr);
    EXPECT_NE(attributes_.find(AttributeType::id), nullptr);
}

// A list is asked again while it grows between count and fetch, but not
// for ever.
TEST_F(LyingModuleTest, ASlotListThatNeverSettlesIsBufferTooSmall)
{
    std::vector<Lie> lies;
    for (unsigned fetch = 2; fetch <= 2 * (kListRounds + 4); fetch += 2) {
        lies.push_back({Function::getSlotList, fetch, Kind::returnValue, CKR_BUFFER_TOO_SMALL});
    }
    EXPECT_THROW(failingStep(lies), BufferTooSmallException);
}

} // namespace
} // namespace vondrel::pkcs11
