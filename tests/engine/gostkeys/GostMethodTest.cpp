// The GOST key methods' edges: the string and cipher controls, parameter
// generation, the parameters' digest rule, the private key forms, the
// group of a parameter set, signature sizes, the MAC key controls, and the
// hash digests against the standard's examples.
#include "EngineTestSupport.h"
#include "gostkeys/GostAsn1.h"
#include "gostkeys/GostEcKey.h"
#include "base/GostErrors.h"
#include "gostkeys/GostKeyParams.h"
#include "gostkeys/GostParamsets.h"
#include "GostTestSupport.h"
#include "keys/KeyBinding.h"
#include "base/OsslPtr.h"
#include "base/XtengErrors.h"

#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <cstring>

namespace enginetest {
namespace {

using namespace vdengine;

// GoogleTest owns the environment and runs its set-up before the first test and its tear-down
// after the last one. The variable exists only so that the call happens during static
// initialization, before main starts.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// The parameter set a context's "paramset" value leads to, through paramgen.
struct ParamsetText {
    // The type the context is opened for. It matters to the result: the 512-bit set A is refused
    // by its name under the 256-bit type.
    int keyType;
    const char* value;
    // The exact return of the string control: 1 for a value it takes, 0 for one it refuses.
    int result;
    int paramset; // of the generated parameters; 0: none
    // The first reason expected from the GOST library, or 0 for none. A refusal can also have 0
    // here: "E" and "no-such-set" are turned down without a GOST error.
    int gostReason;
};

class ParamsetControl : public ::testing::TestWithParam<ParamsetText> {};

// Works in two stages. Every row checks the control's return and the error it leaves; only a row
// that names a set goes on to generate parameters and read the curve back from them.
TEST_P(ParamsetControl, ResolvesLettersNamesAndRefusals)
{
    const ParamsetText& c = GetParam();
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(c.keyType, nullptr));
    ASSERT_GT(EVP_PKEY_paramgen_init(ctx.get()), 0);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", c.value), c.result);
    // Read before the early return, so that accepted values are also shown to leave no GOST error
    // behind.
    EXPECT_EQ(firstReason(ERR_GOST_library()), c.gostReason);
    if (c.paramset == 0)
        return;
    // Must start as null: EVP_PKEY_paramgen allocates a key only then, and otherwise writes into
    // the one it is given.
    EVP_PKEY* params = nullptr;
    ASSERT_EQ(EVP_PKEY_paramgen(ctx.get(), &params), 1) << drainErrors();
    Pkey owned(params);
    // The EC key and its group are borrowed from the parameters, so neither is freed here.
    const EC_KEY* key = vd_eng_pkey_ec_key(params);
    EXPECT_EQ(EC_GROUP_get_curve_name(EC_KEY_get0_group(key)), c.paramset);
}

// The rows cover letters in either case, short names and a dotted OID. A CryptoPro 2001 set is
// accepted under the 2012 256-bit type because the sizes agree. A known set of the other size
// gives invalid_paramset, while text that leads to no set for the type gives a bare 0.
INSTANTIATE_TEST_SUITE_P(
    Values, ParamsetControl,
    ::testing::Values(ParamsetText{NID_id_GostR3410_2012_256, "b", 1, NID_id_tc26_gost_3410_2012_256_paramSetB, 0},
                      ParamsetText{NID_id_GostR3410_2012_256, "E", 0, 0, 0},
                      ParamsetText{NID_id_GostR3410_2001, "xb", 1, NID_id_GostR3410_2001_CryptoPro_XchB_ParamSet, 0},
                      ParamsetText{NID_id_GostR3410_2012_256, "id-tc26-gost-3410-2012-512-paramSetA", 0, 0,
                                   gosterr::invalid_paramset},
                      ParamsetText{NID_id_GostR3410_2012_256, "id-GostR3410-2001-CryptoPro-A-ParamSet", 1,
                                   NID_id_GostR3410_2001_CryptoPro_A_ParamSet, 0},
                      ParamsetText{NID_id_GostR3410_2012_512, "1.2.643.7.1.2.1.2.3", 1,
                                   NID_id_tc26_gost_3410_2012_512_paramSetC, 0},
                      ParamsetText{NID_id_GostR3410_2012_512, "no-such-set", 0, 0, 0}));

// The context is opened for the 256-bit type, yet a 512-bit set given by NID yields parameters of
// the 512-bit type. Callers must therefore take the type from the result and not from the context.
// The string control is stricter and refuses the same set by name.
TEST(GostParamgen, TheKeyTypeFollowsTheSet)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(NID_id_GostR3410_2012_256, nullptr));
    ASSERT_GT(EVP_PKEY_paramgen_init(ctx.get()), 0);
    // The two -1 arguments lift the checks on key type and operation. The command lies in the
    // range OpenSSL leaves to each algorithm, and its integer argument is the NID of the set.
    ASSERT_GT(EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, EVP_PKEY_ALG_CTRL + 1, NID_id_tc26_gost_3410_2012_512_paramSetA,
                                nullptr),
              0);
    EVP_PKEY* params = nullptr;
    ASSERT_EQ(EVP_PKEY_paramgen(ctx.get(), &params), 1);
    EXPECT_EQ(EVP_PKEY_get_base_id(params), NID_id_GostR3410_2012_512);
    EVP_PKEY_free(params);

    // The test set is in no table: nothing is made and nothing raised.
    ASSERT_GT(EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, EVP_PKEY_ALG_CTRL + 1, NID_id_GostR3410_2001_TestParamSet, nullptr),
              0);
    // The first result has been freed. Without the reset paramgen would take the stale pointer for
    // a key to fill.
    params = nullptr;
    // The control has just returned success for this NID, so the refusal shows only at paramgen.
    // Code that sets a NID this way has to check both results.
    EXPECT_LE(EVP_PKEY_paramgen(ctx.get(), &params), 0);
    EXPECT_EQ(params, nullptr);
    EXPECT_EQ(firstReason(ERR_GOST_library()), 0);
}

// The length of the derived secret tells which family is in force: 32 bytes for GOST 28147-89, 64
// for Kuznyechik and Magma. One context is switched from 32 to 64, back to 32 and to 64 again, so
// a control that returned 1 without changing anything would be noticed.
TEST(GostCipherControl, MapsCipherFamiliesAndRefusesOthers)
{
    Pkey key = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_GT(EVP_PKEY_derive_init(ctx.get()), 0);
    Pkey peer = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    // Setting the peer needs derive_init first. Both keys are made with the same type and set,
    // since OpenSSL refuses a peer whose parameters differ.
    ASSERT_GT(EVP_PKEY_derive_set_peer(ctx.get(), peer.get()), 0);
    // A null output asks for the length alone. The return value is dropped, but the length starts
    // at 0, so a query that fails without writing it does not match 32 or 64.
    auto secretLength = [&] {
        size_t length = 0;
        EVP_PKEY_derive(ctx.get(), nullptr, &length);
        return length;
    };
    // No cipher has been chosen yet, so this is the default length.
    EXPECT_EQ(secretLength(), 32u);
    // The family is chosen by a NID, which need not be that of a plain cipher: here it is a MAC's,
    // and below a key export's.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, EVP_PKEY_CTRL_CIPHER, NID_kuznyechik_mac, nullptr), 1);
    EXPECT_EQ(secretLength(), 64u);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, EVP_PKEY_CTRL_CIPHER, NID_id_Gost28147_89, nullptr), 1);
    EXPECT_EQ(secretLength(), 32u);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, EVP_PKEY_CTRL_CIPHER, NID_magma_kexp15, nullptr), 1);
    EXPECT_EQ(secretLength(), 64u);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(ctx.get(), -1, -1, EVP_PKEY_CTRL_CIPHER, NID_aes_128_cbc, nullptr), 0);
    // The refusal is filed under the GOST library but carries one of OpenSSL's common reasons, not
    // a gosterr one.
    EXPECT_EQ(firstReason(ERR_GOST_library()), ERR_GET_REASON(ERR_R_PASSED_INVALID_ARGUMENT));

    // A digest of the wrong size for the key type is refused.
    EXPECT_LE(EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbynid(NID_id_GostR3411_2012_512)), 0);
    // Drops what the refusal left in the queue, so that it cannot be the first error a later test
    // finds.
    ERR_clear_error();
}

// An X509_PUBKEY of a key with parameters built by hand.
OsslPtr<X509_PUBKEY, X509_PUBKEY_free> publicKeyWith(EVP_PKEY* key, int keyType, int paramset, int hash)
{
    OsslPtr<GOST_KEY_PARAMS, GOST_KEY_PARAMS_free> params(GOST_KEY_PARAMS_new());
    // GOST_KEY_PARAMS_new fills the mandatory field with an object of its own, which is released
    // before the field is replaced. OBJ_nid2obj gives a shared table entry for a built-in NID, and
    // ASN1_OBJECT_free leaves such entries alone.
    ASN1_OBJECT_free(params->key_params);
    params->key_params = OBJ_nid2obj(paramset);
    // With 0 the optional field stays null and the encoding has no digest at all, which is a
    // different case from a wrong digest.
    if (hash != 0)
        params->hash_alg = OBJ_nid2obj(hash);
    unsigned char* der = nullptr;
    const int derLength = i2d_GOST_KEY_PARAMS(params.get(), &der);
    // The DER is already a whole SEQUENCE, so it is stored as the content of a string of that type
    // and written out unchanged. The set0 call hands the buffer to the string, so there is no
    // separate free.
    ASN1_STRING* sequence = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    ASN1_STRING_set0(sequence, der, derLength);
    OsslPtr<X509_PUBKEY, X509_PUBKEY_free> original(nullptr);
    X509_PUBKEY* made = nullptr;
    // Lets the library encode the key in the normal way. Only the key bits are taken from this
    // result; its own parameters are ignored.
    X509_PUBKEY_set(&made, key);
    original.reset(made);
    const unsigned char* bytes = nullptr;
    int length = 0;
    X509_PUBKEY_get0_param(nullptr, &bytes, &length, nullptr, original.get());
    OsslPtr<X509_PUBKEY, X509_PUBKEY_free> result(X509_PUBKEY_new());
    // The bytes point into the original, which is freed on return, while X509_PUBKEY_set0_param
    // takes ownership of the buffer it gets. The result therefore needs its own copy.
    auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(bytes, static_cast<size_t>(length)));
    X509_PUBKEY_set0_param(result.get(), OBJ_nid2obj(keyType), V_ASN1_SEQUENCE, sequence, copy, length);
    return result;
}

struct DigestRule {
    int keyType;
    int paramset;
    // The digest NID to put into the parameters, or 0 to leave the field out.
    int hash;
    bool decodes;
};

class ParametersDigestRule : public ::testing::TestWithParam<DigestRule> {};

// The key bits come from a fresh key of the row's own type and set, so the digest field alone
// decides whether a row is accepted.
TEST_P(ParametersDigestRule, AcceptsOrRefusesTheDigest)
{
    const DigestRule& c = GetParam();
    Pkey key = generateGostKey(c.keyType, c.paramset);
    ASSERT_NE(key, nullptr);
    auto publicKey = publicKeyWith(key.get(), c.keyType, c.paramset, c.hash);
    Pkey decoded(EVP_PKEY_new());
    // The decoder is called directly on an empty key, so that its own return value and error are
    // what is checked.
    EXPECT_EQ(vd_eng_gost_pub_decode(decoded.get(), publicKey.get()), c.decodes ? 1 : 0);
    EXPECT_EQ(firstReason(ERR_GOST_library()), c.decodes ? 0 : gosterr::bad_key_parameters_format);
    if (c.decodes) {
        // A return of 1 does not show that the right key came out, so the decoded key is compared
        // with the one that was encoded.
        EXPECT_EQ(EVP_PKEY_eq(decoded.get(), key.get()), 1);
    }
}

// Three rules show here. The 2012 256-bit set A takes its digest or none, set B takes none only,
// and the 2001 set A needs its digest. The last row gives a 512-bit set the 256-bit digest, which
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Sets, ParametersDigestRule,
    ::testing::Values(
        DigestRule{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA, NID_id_GostR3411_2012_256, true},
        DigestRule{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA, 0, true},
        DigestRule{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetB, NID_id_GostR3411_2012_256, false},
        DigestRule{NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetB, 0, true},
        DigestRule{NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_A_ParamSet, 0, false},
        DigestRule{NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_A_ParamSet,
                   NID_id_GostR3411_94_CryptoProParamSet, true},
        DigestRule{NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetA, NID_id_GostR3411_2012_256,
                   false}));

// The digest the key's encoded parameters name, or 0.
int encodedDigest(EVP_PKEY* key)
{
    OsslPtr<ASN1_STRING, ASN1_STRING_free> params(vd_eng_encode_gost_algor_params(key));
    // d2i moves the pointer past what it has read, so it gets a separate cursor.
    const unsigned char* cursor = ASN1_STRING_get0_data(params.get());
    OsslPtr<GOST_KEY_PARAMS, GOST_KEY_PARAMS_free> decoded(
        d2i_GOST_KEY_PARAMS(nullptr, &cursor, ASN1_STRING_length(params.get())));
    // Checked in the helper so that it holds for each set encoded below.
    EXPECT_EQ(decoded->cipher_params, nullptr);
    return decoded->hash_alg != nullptr ? OBJ_obj2nid(decoded->hash_alg) : 0;
}

// The writing side of the digest rule. Set B gets no digest, and the decoder refuses one there; a
// 2001 set gets the digest that the decoder insists on. Changing one side alone would make the
// engine refuse its own keys.
TEST(ParametersEncoding, NamesTheDigestOnlyWhereTheSetCallsForIt)
{
    // The temporary key lives until the end of the full expression, so the raw pointer stays valid
    // throughout the call.
    EXPECT_EQ(encodedDigest(generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetB).get()),
              0);
    EXPECT_EQ(encodedDigest(generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA).get()),
              NID_id_GostR3411_2012_256);
    EXPECT_EQ(encodedDigest(generateGostKey(NID_id_GostR3410_2001, NID_id_GostR3410_2001_CryptoPro_C_ParamSet).get()),
              NID_id_GostR3411_94_CryptoProParamSet);
}

// A private key of the model's type and parameters from the given bytes.
Pkey privateKeyFrom(EVP_PKEY* model, const Bytes& bytes)
{
    OsslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(PKCS8_PRIV_KEY_INFO_new());
    // PKCS8_pkey_set0 takes ownership of the key bytes, and of the parameter string made in the
    // call, so the caller's vector has to be copied.
    auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(bytes.data(), bytes.size()));
    PKCS8_pkey_set0(info.get(), OBJ_nid2obj(EVP_PKEY_get_base_id(model)), 0, V_ASN1_SEQUENCE,
                    vd_eng_encode_gost_algor_params(model), copy, static_cast<int>(bytes.size()));
    // Bytes the key method refuses give a null key, which the tests compare with nullptr.
    return Pkey(EVP_PKCS82PKEY(info.get()));
}

// BN_bn2hex writes whole bytes in upper case, so 5 becomes "05" and 35 becomes "23".
std::string privateNumber(EVP_PKEY* key)
{
    const BIGNUM* number = EC_KEY_get0_private_key(vd_eng_pkey_ec_key(key));
    char* hex = BN_bn2hex(number);
    std::string text(hex);
    OPENSSL_free(hex);
    return text;
}

// The model lends its type and parameters only. Its private number is not used, so each expected
// number follows from the bytes given.
TEST(PrivateKeyForms, RawMaskedOctetStringAndRefusals)
{
    Pkey model = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
    Bytes raw(32, 0);
    // The bytes are little-endian: a 5 in the first byte is the number 5.
    raw[0] = 5;
    Pkey plain = privateKeyFrom(model.get(), raw);
    ASSERT_NE(plain, nullptr) << drainErrors();
    EXPECT_EQ(privateNumber(plain.get()), "05");

    // 64 bytes: the first chunk times the second, modulo q.
    Bytes masked(64, 0);
    masked[0] = 5;
    // The second 32-byte chunk starts here, so the chunks are 5 and 7. Their product is 35, hex
    // 23, far below q, so the reduction changes nothing.
    masked[32] = 7;
    Pkey unmasked = privateKeyFrom(model.get(), masked);
    ASSERT_NE(unmasked, nullptr) << drainErrors();
    EXPECT_EQ(privateNumber(unmasked.get()), "23");

    // The tag and length of an OCTET STRING with 0x20, or 32, bytes. The whole input is then 34
    // bytes long, which sets it apart from the raw form.
    Bytes octets{0x04, 0x20};
    octets.insert(octets.end(), raw.begin(), raw.end());
    Pkey wrapped = privateKeyFrom(model.get(), octets);
    ASSERT_NE(wrapped, nullptr) << drainErrors();
    EXPECT_EQ(privateNumber(wrapped.get()), "05");

    // GnuTLS drops zero high bytes: 31 bytes for a key below 2^248.
    Bytes shortened{0x04, 0x1f};
    // Leaves out raw[31], the most significant byte. It is zero, so the number is still 5.
    shortened.insert(shortened.end(), raw.begin(), raw.begin() + 31);
    Pkey fromShort = privateKeyFrom(model.get(), shortened);
    ASSERT_NE(fromShort, nullptr) << drainErrors();
    EXPECT_EQ(privateNumber(fromShort.get()), "05");

    Bytes wrongLength{0x04, 0x30};
    // 2 header bytes and 48 content bytes, as 0x30 says. The OCTET STRING is well formed and only
    // the length of the key inside it is wrong.
    wrongLength.resize(50, 1);
    EXPECT_EQ(privateKeyFrom(model.get(), wrongLength), nullptr);
    EXPECT_EQ(firstReason(ERR_GOST_library()), gosterr::invalid_paramset);
}

// The cofactor is the number of points on the curve divided by the order of the base point, so a
// group built with the usual 1 would be wrong for this set.
TEST(ParamsetGroup, TwentyTwelveFiveTwelveSetCHasCofactorFour)
{
    EcKeyPtr key(EC_KEY_new());
    ASSERT_EQ(vd_eng_fill_gost_ec_params(key.get(), NID_id_tc26_gost_3410_2012_512_paramSetC), 1);
    const EC_GROUP* group = EC_KEY_get0_group(key.get());
    EXPECT_EQ(EC_GROUP_get_curve_name(group), NID_id_tc26_gost_3410_2012_512_paramSetC);
    EXPECT_TRUE(BN_is_word(EC_GROUP_get0_cofactor(group), 4));
    // Checks that the curve is not singular, that the generator lies on it and that the order fits
    // the generator, so a mistyped constant would be caught.
    EXPECT_EQ(EC_GROUP_check(group, nullptr), 1);
    // OpenSSL knows this NID but the engine has no group for it. Here that raises an error,
    // whereas paramgen with the same NID raises none.
    EXPECT_EQ(vd_eng_fill_gost_ec_params(key.get(), NID_id_GostR3410_2001_TestParamSet), 0);
    EXPECT_EQ(firstReason(ERR_GOST_library()), gosterr::unsupported_parameter_set);
}

// Signature and public key are both two numbers of the key's size: 64 bytes for a 256-bit key,
// with a 32-byte digest, and 128 bytes for a 512-bit key, with a 64-byte digest.
TEST(GostSignatureSizes, QueryAndShortBuffer)
{
    for (int type : {NID_id_GostR3410_2012_256, NID_id_GostR3410_2012_512}) {
        Pkey key = generateGostKey(type, type == NID_id_GostR3410_2012_256 ? NID_id_tc26_gost_3410_2012_256_paramSetA
                                                                           : NID_id_tc26_gost_3410_2012_512_paramSetA);
        const size_t size = type == NID_id_GostR3410_2012_256 ? 64 : 128;
        PkeyCtx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
        ASSERT_GT(EVP_PKEY_sign_init(ctx.get()), 0);
        const Bytes digest(size / 2, 3);
        size_t length = 0;
        ASSERT_EQ(EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()), 1);
        EXPECT_EQ(length, size);
        Bytes signature(size);
        // On input the length is the room in the buffer, here 63 or 127 bytes, so the call must
        // refuse. The error comes from the XTENG library and not the GOST one.
        length = size - 1;
        EXPECT_EQ(EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()), 0);
        EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::buffer_too_small);

        size_t publicLength = 0;
        // The public key encoder follows the same convention: null asks for the size, and a buffer
        // one byte short is refused.
        EXPECT_EQ(vd_eng_public_key_to_buf(vd_eng_pkey_ec_key(key.get()), nullptr, &publicLength), 1);
        EXPECT_EQ(publicLength, size);
        Bytes shortBuffer(size - 1);
        publicLength = shortBuffer.size();
        EXPECT_EQ(vd_eng_public_key_to_buf(vd_eng_pkey_ec_key(key.get()), shortBuffer.data(), &publicLength), 0);
        EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::buffer_too_small);
    }
}

TEST(GostMacKeyControls, KeyTextsAndParamset)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(NID_gost_mac_12, nullptr));
    ASSERT_GT(EVP_PKEY_keygen_init(ctx.get()), 0);
    // "key" takes the characters themselves as the key, so 31 of them are one byte short of the 32
    // needed.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "key", std::string(31, 'k').c_str()), 0);
    EXPECT_EQ(firstReason(ERR_GOST_library()), gosterr::invalid_mac_key_length);
    // "hexkey" takes two digits a byte, so 64 digits make 32 bytes. The refused key before it does
    // not spoil the context.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "hexkey", std::string(64, 'a').c_str()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(ctx.get(), "paramset", "id-tc26-gost-28147-param-Z"), 1);
    EVP_PKEY* key = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen(ctx.get(), &key), 1) << drainErrors();
    EXPECT_EQ(EVP_PKEY_get_base_id(key), NID_gost_mac_12);
    int digest = 0;
    // OpenSSL uses 2 for a digest that is mandatory and 1 for one that is only advised. The digest
    // this key type demands is the MAC itself.
    EXPECT_EQ(EVP_PKEY_get_default_digest_nid(key, &digest), 2);
    EXPECT_EQ(digest, NID_gost_mac_12);
    EVP_PKEY_free(key);

    PkeyCtx kuznyechik(EVP_PKEY_CTX_new_id(NID_kuznyechik_mac, nullptr));
    ASSERT_GT(EVP_PKEY_keygen_init(kuznyechik.get()), 0);
    // -2 is OpenSSL's answer for a control that is not supported, as opposed to 0 for a bad value.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_str(kuznyechik.get(), "paramset", "A"), -2);
    key = nullptr;
    // With no key set, keygen has to fail and not make up a random key.
    EXPECT_LE(EVP_PKEY_keygen(kuznyechik.get(), &key), 0);
    EXPECT_EQ(firstReason(ERR_GOST_library()), gosterr::mac_key_not_set);
}

// ----- the hash digests

class HashDigest : public ::testing::TestWithParam<gosttest::Vector> {};

// Hashes the message in one call, then in two halves with the context copied in between. Original
// and copy both take the second half, so if they shared any state at least one digest would come
// out wrong.
TEST_P(HashDigest, GivesTheStandardsValueWholeAndAfterACopy)
{
    const gosttest::Vector& v = GetParam();
    // Any section but the two Streebog ones falls through to md_gost94, so vectors of a further
    // hash need a branch here.
    const char* name = v.section == "streebog-256" ? "md_gost12_256"
        : v.section == "streebog-512"              ? "md_gost12_512"
                                                   : "md_gost94";
    const EVP_MD* md = EVP_get_digestbyname(name);
    ASSERT_NE(md, nullptr);
    const gosttest::Bytes message = v.message();
    const gosttest::Bytes expected = v.bytes("digest");
    // Large enough for the longest digest, Streebog-512. The 256-bit hashes fill 32 bytes, and the
    // length says how many count.
    unsigned char digest[64];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(message.data(), message.size(), digest, &length, md, nullptr), 1) << drainErrors();
    EXPECT_EQ(gosttest::Bytes(digest, digest + length), expected);

    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // An odd length puts the extra byte into the second half.
    const size_t half = message.size() / 2;
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), md, nullptr), 1);
    EVP_DigestUpdate(ctx.get(), message.data(), half);
    ASSERT_EQ(EVP_MD_CTX_copy_ex(copy.get(), ctx.get()), 1);
    EVP_DigestUpdate(ctx.get(), message.data() + half, message.size() - half);
    EVP_DigestUpdate(copy.get(), message.data() + half, message.size() - half);
    unsigned char second[64];
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    EVP_DigestFinal_ex(copy.get(), second, &length);
    EXPECT_EQ(gosttest::Bytes(digest, digest + length), expected);
    EXPECT_EQ(gosttest::Bytes(second, second + length), expected);
}

std::vector<gosttest::Vector> hashVectors()
{
    std::vector<gosttest::Vector> all = gosttest::loadVectors("streebog.txt", "streebog-256");
    for (const auto& section : {"streebog-512"})
        for (auto& v : gosttest::loadVectors("streebog.txt", section))
            all.push_back(v);
    for (auto& v : gosttest::loadVectors("gostr3411_94.txt", "gostr3411-94-cryptopro"))
        all.push_back(v);
    return all;
}

// GoogleTest builds this list when it registers the tests, before an environment is set up, so
// hashVectors must only read files and not call the engine.
INSTANTIATE_TEST_SUITE_P(Vectors, HashDigest, ::testing::ValuesIn(hashVectors()));

TEST(HashDigestControl, MicalgOnlyForStreebog)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_get_digestbyname("md_gost12_512"), nullptr), 1);
    char* micalg = nullptr;
    // The digest writes an allocated string through the pointer, and the caller frees it.
    ASSERT_EQ(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_MICALG, 0, &micalg), 1);
    EXPECT_STREQ(micalg, "gostr3411-2012-512");
    OPENSSL_free(micalg);
    // Initializing the same context again replaces the digest, so the control now reaches the
    // other method.
    ASSERT_EQ(EVP_DigestInit_ex(ctx.get(), EVP_get_digestbyname("md_gost94"), nullptr), 1);
    EXPECT_LE(EVP_MD_CTX_ctrl(ctx.get(), EVP_MD_CTRL_MICALG, 0, &micalg), 0);
    ERR_clear_error();
}

} // namespace
} // namespace enginetest
