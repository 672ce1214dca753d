// RSA and EC key pairs made on the token sign what OpenSSL verifies with the
// public values the token shows; the private values never leave it.
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "ModuleFixture.h"
#include "OpensslOwners.h"

namespace TestToken {
namespace {

using Presets::kDefaultUserPin;

using KestrixTest::Pkey;

// The public key from the values the token shows, made by OpenSSL alone.
Pkey rsaKeyFrom(const Bytes& modulus, const Bytes& exponent)
{
    // The returned owner is empty when OpenSSL makes no key from the values, so callers assert on
    // it before use.
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    // The builder holds only pointers to n and e until this call copies their values into params,
    // so neither number may be freed earlier.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    BN_free(n);
    BN_free(e);
    OSSL_PARAM_BLD_free(build);
    return Pkey(key);
}

// The curve goes in by its OpenSSL short name. The two bytes dropped from the point are tag and
// length: for prime256v1 they are 04 41, followed by 65 bytes (04, then x and y of 32 each), and
// for secp384r1 04 61, followed by 97. A point of 128 bytes or more would need a longer length
// field, and this offset would then be wrong.
Pkey ecKeyFrom(const char* curve, const Bytes& ecPoint)
{
    // CKA_EC_POINT is a DER OCTET STRING; for the curves here its length fits one byte.
    const Bytes point(ecPoint.begin() + 2, ecPoint.end());
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    // A size of 0 makes the builder measure the name with strlen.
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, curve, 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return Pkey(key);
}

// True only when OpenSSL accepts the signature; a mismatch and an error both come out as false. An
// RSA key is checked with PKCS #1 v1.5 padding unless pss is set.
bool opensslVerifies(EVP_PKEY* key, const char* digest, const Bytes& data, const Bytes& signature, bool pss = false)
{
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // This context belongs to ctx and goes with it, so it is not freed separately. It exists only
    // after the init call, which is why the PSS settings follow that call.
    EVP_PKEY_CTX* pctx = nullptr;
    bool ok = EVP_DigestVerifyInit(ctx, &pctx, EVP_get_digestbyname(digest), nullptr, key) == 1;
    if (ok && pss)
        ok = EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) == 1
            && EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, 32) == 1;
    ok = ok && EVP_DigestVerify(ctx, signature.data(), signature.size(), data.data(), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

// r || s as the DER that OpenSSL verifies.
Bytes ecdsaDer(const Bytes& raw)
{
    // Both numbers have the same fixed width, so the middle is the border: 64 bytes give r in the
    // first 32 and s in the last 32.
    const int half = static_cast<int>(raw.size() / 2);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // The signature object takes ownership of both numbers, so freeing sig frees them too.
    ECDSA_SIG_set0(sig, BN_bin2bn(raw.data(), half, nullptr), BN_bin2bn(raw.data() + half, half, nullptr));
    unsigned char* der = nullptr;
    // With der null the encoder allocates the buffer itself, and it has to be released with
    // OPENSSL_free once copied.
    const int length = i2d_ECDSA_SIG(sig, &der);
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return bytes;
}

// The tests run as the logged-in user on one shared session. That session holds one signing
// operation at a time, so a test that leaves one open makes the next C_SignInit fail with
// CKR_OPERATION_ACTIVE.
class SigningTest : public ModuleFixture {
protected:
    void SetUp() override
    {
        start();
        session_ = openSession();
        ASSERT_EQ(login(session_, CKU_USER, kDefaultUserPin), CKR_OK);
    }

    struct KeyPair {
        CK_OBJECT_HANDLE publicKey = 0;
        CK_OBJECT_HANDLE privateKey = 0;
    };

    // Hands back the token's return code instead of asserting, so the refusal test can compare it.
    // Both keys are made token objects, but only the private template carries an ID. It sets
    // nothing about privacy, sensitivity or extractability, so what the tests read for those are
    // the token's own defaults.
    CK_RV generate(CK_MECHANISM_TYPE type, AttributeValues publicValues, KeyPair& pair)
    {
        CK_MECHANISM mechanism{type, nullptr, 0};
        publicValues[CKA_TOKEN] = Attr::boolean(true);
        AttributeValues privateValues{{CKA_TOKEN, Attr::boolean(true)}, {CKA_ID, Bytes{0x01, 0xA2}}};
        auto publicTemplate = templateOf(publicValues);
        auto privateTemplate = templateOf(privateValues);
        return p11()->C_GenerateKeyPair(session_, &mechanism, publicTemplate.data(), publicTemplate.size(),
                                        privateTemplate.data(), privateTemplate.size(), &pair.publicKey,
                                        &pair.privateKey);
    }

    KeyPair rsaPair()
    {
        KeyPair pair;
        EXPECT_EQ(generate(CKM_RSA_PKCS_KEY_PAIR_GEN, {{CKA_MODULUS_BITS, Attr::ulong(2048)}}, pair), CKR_OK);
        return pair;
    }

    KeyPair ecPair(const char* curve)
    {
        KeyPair pair;
        // The token wants the curve as a DER object identifier, so the short name goes through
        // OpenSSL's number and object. For prime256v1 the result is the ten bytes 06 08 2A 86 48
        // CE 3D 03 01 07.
        const int nid = OBJ_sn2nid(curve);
        unsigned char* der = nullptr;
        const int length = i2d_ASN1_OBJECT(OBJ_nid2obj(nid), &der);
        Bytes params(der, der + length);
        OPENSSL_free(der);
        EXPECT_EQ(generate(CKM_EC_KEY_PAIR_GEN, {{CKA_EC_PARAMS, params}}, pair), CKR_OK);
        return pair;
    }

    // Runs a whole single-part signature. The mechanism and data are taken by value because the
    // PKCS #11 calls want non-const pointers.
    Bytes sign(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, Bytes data)
    {
        EXPECT_EQ(p11()->C_SignInit(session_, &mechanism, key), CKR_OK);
        CK_ULONG length = 0;
        // A null buffer only asks for the length and leaves the operation active, so the second
        // C_Sign needs no new C_SignInit.
        EXPECT_EQ(p11()->C_Sign(session_, data.data(), data.size(), nullptr, &length), CKR_OK);
        Bytes signature(length);
        EXPECT_EQ(p11()->C_Sign(session_, data.data(), data.size(), signature.data(), &length), CKR_OK);
        // The second call may report fewer bytes than the first one promised, so the buffer is cut
        // to what was really written.
        signature.resize(length);
        return signature;
    }

    // Only the init must succeed here; the verdict is returned so that tests can expect a
    // particular error. C_Verify ends the operation even when it rejects the signature, which lets
    // tests call this several times in a row on one session.
    CK_RV verify(CK_MECHANISM mechanism, CK_OBJECT_HANDLE key, Bytes data, Bytes signature)
    {
        EXPECT_EQ(p11()->C_VerifyInit(session_, &mechanism, key), CKR_OK);
        return p11()->C_Verify(session_, data.data(), data.size(), signature.data(), signature.size());
    }

    CK_SESSION_HANDLE session_ = 0;
};

TEST_F(SigningTest, RsaKeyPairSignsWhatItsPublicValuesVerify)
{
    const KeyPair pair = rsaPair();
    const Bytes modulus = attribute(session_, pair.publicKey, CKA_MODULUS);
    // 2048 bits are 256 bytes.
    EXPECT_EQ(modulus.size(), 256u);
    // Without an exponent in the template the key gets 65537, kept minimal.
    EXPECT_EQ(attribute(session_, pair.publicKey, CKA_PUBLIC_EXPONENT), (Bytes{0x01, 0x00, 0x01}));
    EXPECT_EQ(attribute(session_, pair.privateKey, CKA_MODULUS), modulus);
    EXPECT_EQ(attribute(session_, pair.privateKey, CKA_ID), (Bytes{0x01, 0xA2}));
    EXPECT_EQ(attribute(session_, pair.privateKey, CKA_PRIVATE), Attr::boolean(true));
    const Pkey key = rsaKeyFrom(modulus, attribute(session_, pair.publicKey, CKA_PUBLIC_EXPONENT));
    ASSERT_TRUE(key);

    const Bytes data = Attr::text("challenge");
    const Bytes pkcs1 = sign({CKM_SHA256_RSA_PKCS, nullptr, 0}, pair.privateKey, data);
    EXPECT_TRUE(opensslVerifies(key.get(), "SHA256", data, pkcs1));
    EXPECT_EQ(verify({CKM_SHA256_RSA_PKCS, nullptr, 0}, pair.publicKey, data, pkcs1), CKR_OK);
    Bytes altered = pkcs1;
    // One flipped bit keeps the length at 256, so the refusal has to come from the signature check
    // and not from a length check.
    altered[10] ^= 1;
    EXPECT_EQ(verify({CKM_SHA256_RSA_PKCS, nullptr, 0}, pair.publicKey, data, altered), CKR_SIGNATURE_INVALID);

    // The salt length of 32 must equal the one opensslVerifies sets, or OpenSSL rejects a good
    // signature. The mechanism holds only a pointer to these parameters, so they have to live
    // until sign returns.
    CK_RSA_PKCS_PSS_PARAMS pssParams{CKM_SHA256, CKG_MGF1_SHA256, 32};
    const Bytes pss = sign({CKM_SHA256_RSA_PKCS_PSS, &pssParams, sizeof pssParams}, pair.privateKey, data);
    EXPECT_TRUE(opensslVerifies(key.get(), "SHA256", data, pss, true));
}

TEST_F(SigningTest, PrivateValuesAreSensitive)
{
    const KeyPair pair = rsaPair();
    Bytes buffer(512);
    // One request mixes a secret attribute with a public one. The call as a whole reports the
    // refusal, yet the modulus must still get its length; its null buffer asks for nothing more.
    CK_ATTRIBUTE attributes[] = {{CKA_PRIVATE_EXPONENT, buffer.data(), buffer.size()}, {CKA_MODULUS, nullptr, 0}};
    EXPECT_EQ(p11()->C_GetAttributeValue(session_, pair.privateKey, attributes, 2), CKR_ATTRIBUTE_SENSITIVE);
    EXPECT_EQ(attributes[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(attributes[1].ulValueLen, 256u);
    EXPECT_EQ(attribute(session_, pair.privateKey, CKA_SENSITIVE), Attr::boolean(true));
    EXPECT_EQ(attribute(session_, pair.privateKey, CKA_EXTRACTABLE), Attr::boolean(false));
    // The private key is a private object: gone from view after logout.
    ASSERT_EQ(p11()->C_Logout(session_), CKR_OK);
    EXPECT_TRUE(find(session_, {{CKA_CLASS, Attr::ulong(CKO_PRIVATE_KEY)}}).empty());
    EXPECT_EQ(find(session_, {{CKA_CLASS, Attr::ulong(CKO_PUBLIC_KEY)}}).size(), 1u);
}

// The length is that of r and s together, each as wide as the curve's field: 2 x 32 = 64 bytes for
// prime256v1 and 2 x 48 = 96 for secp384r1.
struct CurveCase {
    const char* curve;
    std::size_t signatureLength;
};

class EcSigningTest : public SigningTest, public ::testing::WithParamInterface<CurveCase> {};

TEST_P(EcSigningTest, EcKeyPairSignsWhatItsPointVerifies)
{
    const KeyPair pair = ecPair(GetParam().curve);
    const Pkey key = ecKeyFrom(GetParam().curve, attribute(session_, pair.publicKey, CKA_EC_POINT));
    ASSERT_TRUE(key);
    const Bytes data = Attr::text("challenge");
    const Bytes signature = sign({CKM_ECDSA_SHA256, nullptr, 0}, pair.privateKey, data);
    EXPECT_EQ(signature.size(), GetParam().signatureLength);
    EXPECT_TRUE(opensslVerifies(key.get(), "SHA256", data, ecdsaDer(signature)));
    EXPECT_EQ(verify({CKM_ECDSA_SHA256, nullptr, 0}, pair.publicKey, data, signature), CKR_OK);
    // The first refusal has a signature of the right length over other data; the second is one
    // byte short, 63 instead of 64 on prime256v1, and has to be told apart by its own code.
    EXPECT_EQ(verify({CKM_ECDSA_SHA256, nullptr, 0}, pair.publicKey, Attr::text("other"), signature),
              CKR_SIGNATURE_INVALID);
    EXPECT_EQ(verify({CKM_ECDSA_SHA256, nullptr, 0}, pair.publicKey, data, Bytes(signature.size() - 1)),
              CKR_SIGNATURE_LEN_RANGE);
}

// The curve name becomes the last part of the test name, so a new case needs a name of letters,
// digits and underscores that no other case has.
INSTANTIATE_TEST_SUITE_P(Curves, EcSigningTest,
                         ::testing::Values(CurveCase{"prime256v1", 64}, CurveCase{"secp384r1", 96}),
                         [](const auto& testCase) { return std::string(testCase.param.curve); });

TEST_F(SigningTest, SignatureOperationsFollowTheProtocol)
{
    const KeyPair pair = ecPair("prime256v1");
    // This mechanism does no hashing: the 32 bytes below are signed as the digest itself.
    CK_MECHANISM mechanism{CKM_ECDSA, nullptr, 0};
    Bytes digest(32, 0x5A);
    CK_ULONG length = 10;
    EXPECT_EQ(p11()->C_Sign(session_, digest.data(), digest.size(), nullptr, &length), CKR_OPERATION_NOT_INITIALIZED);
    // The refused init must leave no operation behind, or the next one would report
    // CKR_OPERATION_ACTIVE.
    EXPECT_EQ(p11()->C_SignInit(session_, &mechanism, pair.publicKey), CKR_KEY_TYPE_INCONSISTENT);
    ASSERT_EQ(p11()->C_SignInit(session_, &mechanism, pair.privateKey), CKR_OK);
    EXPECT_EQ(p11()->C_SignInit(session_, &mechanism, pair.privateKey), CKR_OPERATION_ACTIVE);
    // A short buffer keeps the operation; the signature ends it.
    Bytes signature(64);
    // The length still says 10, less than the 64 needed. The failed call raises it to 64, and the
    // following call relies on that value as its buffer size.
    EXPECT_EQ(p11()->C_Sign(session_, digest.data(), digest.size(), signature.data(), &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(p11()->C_Sign(session_, digest.data(), digest.size(), signature.data(), &length), CKR_OK);
    EXPECT_EQ(p11()->C_Sign(session_, digest.data(), digest.size(), signature.data(), &length),
              CKR_OPERATION_NOT_INITIALIZED);

    // Multi-part signing gives what one call gives.
    CK_MECHANISM hashing{CKM_ECDSA_SHA256, nullptr, 0};
    ASSERT_EQ(p11()->C_SignInit(session_, &hashing, pair.privateKey), CKR_OK);
    Bytes part = Attr::text("chal");
    Bytes rest = Attr::text("lenge");
    ASSERT_EQ(p11()->C_SignUpdate(session_, part.data(), part.size()), CKR_OK);
    ASSERT_EQ(p11()->C_SignUpdate(session_, rest.data(), rest.size()), CKR_OK);
    // On input this is the room in the buffer, on output the bytes written, so it is set afresh
    // before the final call.
    length = signature.size();
    ASSERT_EQ(p11()->C_SignFinal(session_, signature.data(), &length), CKR_OK);
    // The two parts joined are "challenge". The signature is verified and not compared byte for
    // byte, since ECDSA normally gives a different one each time.
    EXPECT_EQ(verify(hashing, pair.publicKey, Attr::text("challenge"), signature), CKR_OK);
}

TEST_F(SigningTest, GenerationRefusesWhatTheTokenCannotMake)
{
    KeyPair pair;
    EXPECT_EQ(generate(CKM_RSA_PKCS_KEY_PAIR_GEN, {}, pair), CKR_TEMPLATE_INCOMPLETE);
    EXPECT_EQ(generate(CKM_RSA_PKCS_KEY_PAIR_GEN, {{CKA_MODULUS_BITS, Attr::ulong(512)}}, pair), CKR_KEY_SIZE_RANGE);
    // The bytes are a well-formed object identifier (tag 06, length 1, value 0) that names no
    // curve, so the refusal concerns the curve and not a missing attribute.
    EXPECT_EQ(generate(CKM_EC_KEY_PAIR_GEN, {{CKA_EC_PARAMS, Bytes{0x06, 0x01, 0x00}}}, pair),
              CKR_DOMAIN_PARAMS_INVALID);
    EXPECT_EQ(generate(CKM_ECDSA, {}, pair), CKR_MECHANISM_INVALID);
    // The token's mechanism list is narrowed while the module is running. The RSA request after it
    // is the same one rsaPair succeeds with, so only the list can cause the refusal.
    directory().updateToken(kToken, [](TokenState& token) { token.mechanisms = {CKM_EC_KEY_PAIR_GEN, CKM_ECDSA}; });
    EXPECT_EQ(generate(CKM_RSA_PKCS_KEY_PAIR_GEN, {{CKA_MODULUS_BITS, Attr::ulong(2048)}}, pair),
              CKR_MECHANISM_INVALID);
    // A refused generation must not leave half a pair behind on the token.
    EXPECT_TRUE(find(session_, {{CKA_CLASS, Attr::ulong(CKO_PUBLIC_KEY)}}).empty());
}

} // namespace
} // namespace TestToken
