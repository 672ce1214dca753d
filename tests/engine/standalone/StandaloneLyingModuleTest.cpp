// The standalone mode over a module that lies about what it wrote back:
// the token listing and key loading believe no count or length beyond the
// room they gave or the engine's bounds, and fail with a reason instead of
// reading past a buffer, aborting or allocating what the module claims.
#include "EngineTestSupport.h"
#include "StandaloneTestSupport.h"
#include "base/XtengErrors.h"
#include "p11/ModuleAnswers.h"
#include "standalone/StandaloneModule.h"
#include "standalone/StandaloneTokens.h"

#include "LyingModuleControl.h"

#include <openssl/engine.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace enginetest {
namespace {

using lying::Function;
using lying::Kind;
using lying::Lie;

constexpr CK_ULONG kHuge = 0x7fffffff;
constexpr const char* kPrivateKeyUri = "pkcs11:object=key?pin-value=1234";
constexpr const char* kPublicKeyUri = "pkcs11:object=key";

enum class Read { tokens, privateKey, publicKey };

class StandaloneOverLyingModule : public ::testing::Test {
protected:
    ~StandaloneOverLyingModule() override { ERR_clear_error(); }

    // Loads the module told these lies into the engine and makes the read;
    // 1 when it went through.
    int read(Read what, const std::vector<Lie>& lies)
    {
        module_.tell(lies);
        EXPECT_EQ(engine_.command("pkcs11_path", lying::Module::path()), 1) << drainErrors();
        engine_.initAsDefault();
        if (what == Read::tokens) {
            vdengine::TokenList tokens;
            const int listed = vdengine::get_devices(vdengine::vd_eng_standalone_functions(), tokens);
            EXPECT_EQ(tokens.count(), listed == 1 ? 1u : 0u);
            return listed;
        }
        const Pkey key(what == Read::privateKey
                           ? ENGINE_load_private_key(engine_.get(), kPrivateKeyUri, nullptr, nullptr)
                           : ENGINE_load_public_key(engine_.get(), kPublicKeyUri, nullptr, nullptr));
        return key != nullptr && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_EC ? 1 : 0;
    }

    lying::Module module_;
    StandaloneEngine engine_;
};

class HonestModule : public StandaloneOverLyingModule, public ::testing::WithParamInterface<Read> {};

TEST_P(HonestModule, GivesItsTokenAndBothKeyHalves)
{
    EXPECT_EQ(read(GetParam(), {}), 1) << drainErrors();
}

INSTANTIATE_TEST_SUITE_P(Reads, HonestModule, ::testing::Values(Read::tokens, Read::privateKey, Read::publicKey));

struct LyingCase {
    const char* name;
    Read read;
    Lie lie;
    int reason;
};

void PrintTo(const LyingCase& lyingCase, std::ostream* out)
{
    *out << lyingCase.name;
}

class LiesFailWithAReason : public StandaloneOverLyingModule, public ::testing::WithParamInterface<LyingCase> {};

TEST_P(LiesFailWithAReason, AndNothingIsReadPastABuffer)
{
    EXPECT_EQ(read(GetParam().read, {GetParam().lie}), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Lies, LiesFailWithAReason,
    ::testing::Values(
        LyingCase{"SlotCountOf2To31", Read::tokens, {Function::getSlotList, 1, Kind::count, kHuge},
                  xteng::pkcs11_device_error},
        LyingCase{"SlotCountUnavailable", Read::tokens,
                  {Function::getSlotList, 1, Kind::count, CK_UNAVAILABLE_INFORMATION}, xteng::pkcs11_device_error},
        // One slot written, five counted.
        LyingCase{"MoreSlotsFetchedThanRoom", Read::tokens, {Function::getSlotList, 2, Kind::count, 5},
                  xteng::pkcs11_device_error},
        LyingCase{"MoreKeysFoundThanRoom", Read::privateKey, {Function::findObjects, 1, Kind::count, 3},
                  xteng::pkcs11_device_error},
        // The private key's ID, read for its public half: the read's failure
        // is the one reason given.
        LyingCase{"IdUnavailableUnderOk", Read::privateKey,
                  {Function::getAttributeValue, 1, Kind::length, CK_UNAVAILABLE_INFORMATION, CKA_ID},
                  xteng::pkcs11_attribute_value_invalid},
        LyingCase{"IdLengthOf2To31", Read::privateKey, {Function::getAttributeValue, 1, Kind::length, kHuge, CKA_ID},
                  xteng::pkcs11_attribute_value_invalid},
        LyingCase{"IdLongerThanItsBuffer", Read::privateKey,
                  {Function::getAttributeValue, 2, Kind::length, 4097, CKA_ID}, xteng::pkcs11_attribute_value_invalid},
        LyingCase{"KeyTypeLongerThanItsBuffer", Read::publicKey,
                  {Function::getAttributeValue, 1, Kind::length, 2 * sizeof(CK_ULONG), CKA_KEY_TYPE},
                  xteng::pkcs11_device_error},
        LyingCase{"CurveShorterThanAnnounced", Read::publicKey,
                  {Function::getAttributeValue, 2, Kind::length, 3, CKA_EC_PARAMS}, xteng::pkcs11_device_error},
        LyingCase{"PointLengthOf2To31", Read::publicKey,
                  {Function::getAttributeValue, 1, Kind::length, kHuge, CKA_EC_POINT}, xteng::pkcs11_device_error},
        LyingCase{"PointLongerThanItsBuffer", Read::publicKey,
                  {Function::getAttributeValue, 2, Kind::length, vdengine::kMaxAnswerLength, CKA_EC_POINT},
                  xteng::pkcs11_device_error},
        LyingCase{"PointEmpty", Read::publicKey, {Function::getAttributeValue, 0, Kind::content, 0, CKA_EC_POINT, {}},
                  xteng::pkcs11_attribute_value_invalid},
        // A session opened read/write and serial, reported as neither.
        LyingCase{"SessionNotAsOpened", Read::publicKey,
                  {Function::getSessionInfo, 0, Kind::content, 0, lying::kAnyAttribute,
                   std::vector<unsigned char>(sizeof(CK_SESSION_INFO))},
                  xteng::pkcs11_device_error}),
    [](const ::testing::TestParamInfo<LyingCase>& info) { return std::string(info.param.name); });

// A slot list is asked again while it grows between count and fetch, but
// not for ever.
TEST_F(StandaloneOverLyingModule, ASlotListThatNeverSettlesIsBufferTooSmall)
{
    // The count is asked once, then each fetch says the list grew.
    std::vector<Lie> lies;
    for (unsigned fetch = 2; fetch <= 40; ++fetch)
        lies.push_back({Function::getSlotList, fetch, Kind::returnValue, CKR_BUFFER_TOO_SMALL});
    EXPECT_EQ(read(Read::tokens, lies), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::pkcs11_buffer_too_small);
}

} // namespace
} // namespace enginetest
