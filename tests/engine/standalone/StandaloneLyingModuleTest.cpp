// The standalone mode over a module that lies about what it wrote back:
// the token listing, key loading, signing and token digests believe no
// count or length beyond the room they gave or the engine's bounds, and
// fail with a reason instead of reading past a buffer, aborting or
// allocating what the module claims.
#include "EngineTestSupport.h"
#include "StandaloneTestSupport.h"
#include "base/XtengErrors.h"
#include "p11/ModuleAnswers.h"
#include "standalone/StandaloneModule.h"
#include "standalone/StandaloneTokens.h"

#include "LyingModuleControl.h"

#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {
namespace {

using lying::Function;
using lying::Kind;
using lying::Lie;

// Lets a unique_ptr close a session at the end of its scope, so the early return in digestOnToken
// does not leak one. unique_ptr does not call it for a null pointer.
struct SessionFree {
    void operator()(VD_ENG_P11_SESS* session) const { vd_eng_p11_sess_free(session); }
};
using SessionPtr = std::unique_ptr<VD_ENG_P11_SESS, SessionFree>;

// 2^31 - 1, the largest 32-bit signed int: it stays positive when narrowed to int, so a check for
// negative lengths alone would let it through.
constexpr CK_ULONG kHuge = 0x7fffffff;
// The PIN travels in the URI, so loading the private key needs no prompt; the public key's URI
// names the same object without a PIN.
constexpr const char* kPrivateKeyUri = "pkcs11:object=key?pin-value=1234";
constexpr const char* kPublicKeyUri = "pkcs11:object=key";

// The token listing, the two key halves, a signature with the private key
// and a digest on the token.
enum class Read { tokens, privateKey, publicKey, signature, digest };

// Hands back get_devices' own result and ties it to the list: a result of 1 must come with exactly
// one token, and a failed listing must leave none behind, not even the entries read before the
// lie.
int listTokens()
{
    vdengine::TokenList tokens;
    const int listed = vdengine::get_devices(vdengine::vd_eng_standalone_functions(), tokens);
    EXPECT_EQ(tokens.count(), listed == 1 ? 1u : 0u);
    return listed;
}

// Signs 32 fixed bytes and folds a failure of any step into 0; the caller tells the steps apart by
// the reason in the error queue. The signature's content is not compared here.
int sign(EVP_PKEY* key)
{
    const PkeyCtx context(EVP_PKEY_CTX_new(key, nullptr));
    const Bytes digest(32, 0x11);
    // EVP_PKEY_get_size gives the upper bound for this key's signature; length goes in as that
    // room and comes back as the bytes used.
    Bytes signature(static_cast<size_t>(EVP_PKEY_get_size(key)));
    size_t length = signature.size();
    return context != nullptr && EVP_PKEY_sign_init(context.get()) == 1
            && EVP_PKEY_sign(context.get(), signature.data(), &length, digest.data(), digest.size()) == 1
        ? 1
        : 0;
}

// A GOST R 34.11-2012 digest the token makes; 1 when it is the module's.
int digestOnToken()
{
    // Declared before the context, so it is destroyed after the context it gets attached to.
    const SessionPtr session(vdengine::open_session(vdengine::vd_eng_standalone_functions(), lying::kSlot));
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const unsigned char message[] = "message";
    Bytes digest(32);
    // The init comes first because it chooses the digest, and the session is attached before any
    // data is fed in. The null engine argument makes OpenSSL look up the default engine for this
    // digest, so the engine must have been made the default before.
    if (session == nullptr
        || EVP_DigestInit_ex(context.get(), EVP_get_digestbynid(NID_id_GostR3411_2012_256), nullptr) != 1
        || vd_eng_md_add1_p11_session(context.get(), session.get()) != 1
        || EVP_DigestUpdate(context.get(), message, sizeof message) != 1
        || EVP_DigestFinal_ex(context.get(), digest.data(), nullptr) != 1)
        return 0;
    // A digest computed in software would not be 32 copies of one byte, so equality shows that the
    // token made it.
    EXPECT_EQ(digest, Bytes(32, lying::kDigestByte));
    return 1;
}

class StandaloneOverLyingModule : public ::testing::Test {
protected:
    // The OpenSSL error queue belongs to the thread and outlives the fixture; an error left in it
    // could be taken for the next test's first reason.
    ~StandaloneOverLyingModule() override { ERR_clear_error(); }

    // Loads the module told these lies into the engine and makes the read;
    // 1 when it went through.
    int read(Read what, const std::vector<Lie>& lies)
    {
        // The lies are told before pkcs11_path names the module, so they already hold when the
        // engine first calls it. Making the engine the default comes last, and the signature and
        // digest reads rely on it because they pass no engine of their own.
        module_.tell(lies);
        EXPECT_EQ(engine_.command("pkcs11_path", lying::Module::path()), 1) << drainErrors();
        engine_.initAsDefault();
        switch (what) {
        case Read::tokens: return listTokens();
        case Read::digest: return digestOnToken();
        case Read::publicKey: {
            const Pkey key(ENGINE_load_public_key(engine_.get(), kPublicKeyUri, nullptr, nullptr));
            return key != nullptr && EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_EC ? 1 : 0;
        }
        // Serves both privateKey and signature: each loads the private key, and only signature
        // goes on to sign. A key that fails to load gives 0 in both.
        default: {
            const Pkey key(ENGINE_load_private_key(engine_.get(), kPrivateKeyUri, nullptr, nullptr));
            if (key == nullptr || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
                return 0;
            return what == Read::signature ? sign(key.get()) : 1;
        }
        }
    }

    // Declared before the engine, so the engine is torn down first, while the module's control
    // still exists.
    lying::Module module_;
    StandaloneEngine engine_;
};

// The control group: with no lies told, every kind of read must give 1, so a 0 in the lying cases
// comes from the lie and not from the setup.
class HonestModule : public StandaloneOverLyingModule, public ::testing::WithParamInterface<Read> {};

TEST_P(HonestModule, GivesItsTokenAndBothKeyHalves)
{
    EXPECT_EQ(read(GetParam(), {}), 1) << drainErrors();
}

INSTANTIATE_TEST_SUITE_P(Reads, HonestModule,
                         ::testing::Values(Read::tokens, Read::privateKey, Read::publicKey, Read::signature,
                                           Read::digest));

struct LyingCase {
    // Becomes the test's suffix, so it must be unique in the suite and hold only letters, digits
    // and underscores.
    const char* name;
    Read read;
    Lie lie;
    int reason;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LyingCase; without it a failure would show the struct as raw bytes.
void PrintTo(const LyingCase& lyingCase, std::ostream* out)
{
    *out << lyingCase.name;
}

class LiesFailWithAReason : public StandaloneOverLyingModule, public ::testing::WithParamInterface<LyingCase> {};

TEST_P(LiesFailWithAReason, AndNothingIsReadPastABuffer)
{
    EXPECT_EQ(read(GetParam().read, {GetParam().lie}), 0);
    // The first reason counts, so a later follow-up error cannot stand in for the check that
    // caught the lie.
    EXPECT_EQ(firstReason(ERR_XTENG_library()), GetParam().reason);
}

// The number after the function picks the call that lies. For slot lists and variable-length
// attributes, call 1 asks for the size and call 2 fetches into a buffer of that size:
// PointLengthOf2To31 lies in call 1, PointLongerThanItsBuffer in call 2. The key type has a fixed
// size, so its first call already fills a buffer, and the lie claims two CK_ULONGs where one fits.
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
        LyingCase{"SignatureLongerThanItsBuffer", Read::signature, {Function::sign, 0, Kind::length, 80},
                  xteng::pkcs11_device_error},
        // 16 bytes written for a 32-byte digest.
        LyingCase{"DigestShorterThanItsAlgorithm", Read::digest,
                  {Function::digest, 0, Kind::content, 0, lying::kAnyAttribute, Bytes(16, lying::kDigestByte)},
                  xteng::pkcs11_device_error},
        // A session opened read/write and serial, reported as neither.
        LyingCase{"SessionNotAsOpened", Read::publicKey,
                  {Function::getSessionInfo, 0, Kind::content, 0, lying::kAnyAttribute,
                   std::vector<unsigned char>(sizeof(CK_SESSION_INFO))},
                  xteng::pkcs11_device_error}),
    [](const ::testing::TestParamInfo<LyingCase>& testCase) { return std::string(testCase.param.name); });

// A slot list is asked again while it grows between count and fetch, but
// not for ever.
TEST_F(StandaloneOverLyingModule, ASlotListThatNeverSettlesIsBufferTooSmall)
{
    // The count is asked once, then each fetch says the list grew.
    std::vector<Lie> lies;
    // Calls 2 to 40 are 39 refused fetches. An engine still asking at call 41 would get the honest
    // list and return 1, so the test also demands that it gives up before then.
    for (unsigned fetch = 2; fetch <= 40; ++fetch)
        lies.push_back({Function::getSlotList, fetch, Kind::returnValue, CKR_BUFFER_TOO_SMALL});
    EXPECT_EQ(read(Read::tokens, lies), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::pkcs11_buffer_too_small);
}

// An RSA key loaded by URI while the engine is not the default: OpenSSL's
// own RSA pkey method signs through the engine's RSA method, and a failed
// or short signature from the token must not come out as a signature.
struct RsaSigningCase {
    const char* name;
    int padding;
    std::vector<Lie> lies;
    // Compared only when lies is not empty; the honest case leaves it at 0.
    int reason;
};

void PrintTo(const RsaSigningCase& signingCase, std::ostream* out)
{
    *out << signingCase.name;
}

class RsaWithoutTheEngineAsDefault : public StandaloneOverLyingModule,
                                     public ::testing::WithParamInterface<RsaSigningCase> {
protected:
    // EVP_PKEY_sign's result; the buffer held stale bytes.
    int sign(Bytes& signature)
    {
        // Told to hold an RSA key, unlike in read(). Every setup failure below returns -100, a
        // value apart from EVP_PKEY_sign's own results, so that it cannot pass for a refused
        // signature.
        module_.tell(GetParam().lies, lying::Token::rsa);
        EXPECT_EQ(engine_.command("pkcs11_path", lying::Module::path()), 1) << drainErrors();
        engine_.init();
        const Pkey key(ENGINE_load_private_key(engine_.get(), kPrivateKeyUri, nullptr, nullptr));
        if (key == nullptr || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
            return -100;
        const PkeyCtx context(EVP_PKEY_CTX_new(key.get(), nullptr));
        // Without padding the input must be as long as the modulus; the padded cases sign 32
        // bytes, the length of the SHA-256 digest set below. That digest is skipped for raw
        // signing, where OpenSSL refuses one.
        const Bytes input(GetParam().padding == RSA_NO_PADDING ? lying::kRsaModulusLength : 32, 0);
        signature.assign(lying::kRsaModulusLength, 0xee);
        size_t length = signature.size();
        if (context == nullptr || EVP_PKEY_sign_init(context.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(context.get(), GetParam().padding) != 1
            || (GetParam().padding != RSA_NO_PADDING && EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1))
            return -100;
        const int result = EVP_PKEY_sign(context.get(), signature.data(), &length, input.data(), input.size());
        // Shrunk only on success, so a short signature would fail the comparison; after a failure
        // the buffer keeps its full length and can be checked to its last byte.
        if (result == 1)
            signature.resize(length);
        return result;
    }
};

TEST_P(RsaWithoutTheEngineAsDefault, SignsOnlyWithTheTokensWholeSignature)
{
    Bytes signature;
    const int result = sign(signature);
    // Without this stop, a failed setup would satisfy the check below that the result is not 1.
    ASSERT_NE(result, -100) << drainErrors();
    if (GetParam().lies.empty()) {
        EXPECT_EQ(result, 1) << drainErrors();
        EXPECT_EQ(signature, Bytes(lying::kRsaModulusLength, lying::kSignatureByte));
        return;
    }
    EXPECT_NE(result, 1);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), GetParam().reason);
    // A failure must leave zeros over the whole buffer: neither the 0xee it held before nor the
    // 0x5a of a half signature may remain.
    EXPECT_EQ(signature, Bytes(lying::kRsaModulusLength, 0));
}

const std::vector<Lie> kSignFails{{Function::sign, 0, Kind::returnValue, CKR_DEVICE_ERROR}};
// Here the module's call succeeds and only the length is wrong, half the modulus, so the engine
// itself has to notice; hence wrong_data_from_token and not the device error of kSignFails.
const std::vector<Lie> kSignsHalf{
    {Function::sign, 0, Kind::content, 0, lying::kAnyAttribute, Bytes(lying::kRsaModulusLength / 2, 0x5a)}};

// The paddings reach the engine's RSA method by different routes: OpenSSL encodes PSS itself
// before a raw private-key operation, PKCS #1 with a digest goes through RSA_sign, and raw input
// goes straight to the private-key operation. Each route is tried with both a failed and a half
// signature.
INSTANTIATE_TEST_SUITE_P(
    Paddings, RsaWithoutTheEngineAsDefault,
    ::testing::Values(RsaSigningCase{"PssHonest", RSA_PKCS1_PSS_PADDING, {}, 0},
                      RsaSigningCase{"PssDeviceError", RSA_PKCS1_PSS_PADDING, kSignFails, xteng::pkcs11_device_error},
                      RsaSigningCase{"PssHalf", RSA_PKCS1_PSS_PADDING, kSignsHalf, xteng::wrong_data_from_token},
                      RsaSigningCase{"Pkcs1DeviceError", RSA_PKCS1_PADDING, kSignFails, xteng::pkcs11_device_error},
                      RsaSigningCase{"Pkcs1Half", RSA_PKCS1_PADDING, kSignsHalf, xteng::wrong_data_from_token},
                      RsaSigningCase{"RawDeviceError", RSA_NO_PADDING, kSignFails, xteng::pkcs11_device_error},
                      RsaSigningCase{"RawHalf", RSA_NO_PADDING, kSignsHalf, xteng::wrong_data_from_token}),
    [](const ::testing::TestParamInfo<RsaSigningCase>& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace enginetest
