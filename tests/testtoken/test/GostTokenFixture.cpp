/*
 * Makes GOST key pairs on a token through PKCS #11, signs and digests there, and checks the
 * signatures in software with two separate libraries. SetUp starts the module and leaves a
 * logged-in session in session_, which generate, sign and digest all use. The verifiers are free
 * functions that work on raw bytes alone, so a public value has to be read from the token before
 * it is passed to them. libraryVerifies picks its curve from the parameter set, while both GnuTLS
 * checks go through gnutlsCheck, which picks everything from one size flag.
 */
#include "GostTokenFixture.h"

#include <algorithm>
#include <memory>

#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include "testtoken/state/Hex.h"
#include "vd_crypt_key.h"

namespace TestToken {

using Presets::kDefaultUserPin;

void GostTokenFixture::SetUp()
{
    start(Presets::vondrelQuill3());
    session_ = openSession();
    ASSERT_EQ(login(session_, CKU_USER, kDefaultUserPin), CKR_OK);
}

// Returns the module's result unchecked, so a test can expect a refusal; generated is the variant
// that expects success.
CK_RV GostTokenFixture::generate(const Bytes& paramSet, const Bytes& digestParams, TokenKeyPair& pair,
                                 std::optional<CK_MECHANISM_TYPE> mechanism)
{
    // A set counts as 512-bit only when it has exactly 11 bytes and 0x02 at index 9. The size is
    // tested first, so a shorter set is not read past its end; any other set takes the 256-bit
    // branch.
    const bool wide = paramSet.size() == 11 && paramSet[9] == 0x02;
    const CK_KEY_TYPE keyType = wide ? VendorAbi::kKeyTypeGostR3410_512 : CKK_GOSTR3410;
    // A mechanism passed by the caller replaces only the mechanism. The key type still follows the
    // parameter set, so a test can combine the two in a way that does not match.
    CK_MECHANISM generation{
        mechanism.value_or(wide ? VendorAbi::kMechGostR3410_512KeyPairGen : CKM_GOSTR3410_KEY_PAIR_GEN), nullptr, 0};
    // Both halves start from the same values, so they share the CKA_ID that pairs them. Being
    // token objects, they need the read-write session that openSession opens by default.
    AttributeValues common{{CKA_KEY_TYPE, Attr::ulong(keyType)},
                           {CKA_TOKEN, Attr::boolean(true)},
                           {CKA_ID, Bytes{0x0A, 0x0B}},
                           {CKA_GOSTR3410_PARAMS, paramSet},
                           {CKA_GOSTR3411_PARAMS, digestParams}};
    AttributeValues publicValues = common;
    publicValues[CKA_CLASS] = Attr::ulong(CKO_PUBLIC_KEY);
    publicValues[CKA_VERIFY] = Attr::boolean(true);
    publicValues[CKA_PRIVATE] = Attr::boolean(false);
    AttributeValues privateValues = common;
    privateValues[CKA_CLASS] = Attr::ulong(CKO_PRIVATE_KEY);
    privateValues[CKA_SIGN] = Attr::boolean(true);
    privateValues[CKA_PRIVATE] = Attr::boolean(true);
    privateValues[CKA_DERIVE] = Attr::boolean(true);
    // The templates point into publicValues and privateValues, so both maps must stay alive and
    // unchanged until the call returns.
    auto publicTemplate = templateOf(publicValues);
    auto privateTemplate = templateOf(privateValues);
    return p11()->C_GenerateKeyPair(session_, &generation, publicTemplate.data(), publicTemplate.size(),
                                    privateTemplate.data(), privateTemplate.size(), &pair.publicKey,
                                    &pair.privateKey);
}

TokenKeyPair GostTokenFixture::generated(const Bytes& paramSet, const Bytes& digestParams)
{
    TokenKeyPair pair;
    EXPECT_EQ(generate(paramSet, digestParams, pair), CKR_OK);
    return pair;
}

Bytes GostTokenFixture::sign(CK_MECHANISM_TYPE type, CK_OBJECT_HANDLE key, Bytes data)
{
    CK_MECHANISM mechanism{type, nullptr, 0};
    EXPECT_EQ(p11()->C_SignInit(session_, &mechanism, key), CKR_OK);
    CK_ULONG length = 0;
    // A null buffer asks only for the length and leaves the operation active, so the single
    // C_SignInit serves both calls.
    EXPECT_EQ(p11()->C_Sign(session_, data.data(), data.size(), nullptr, &length), CKR_OK);
    Bytes signature(length);
    EXPECT_EQ(p11()->C_Sign(session_, data.data(), data.size(), signature.data(), &length), CKR_OK);
    // The length query may report more than the signature takes, so the buffer is cut to the
    // length the second call wrote.
    signature.resize(length);
    return signature;
}

Bytes GostTokenFixture::digest(CK_MECHANISM_TYPE type, Bytes data)
{
    CK_MECHANISM mechanism{type, nullptr, 0};
    EXPECT_EQ(p11()->C_DigestInit(session_, &mechanism), CKR_OK);
    CK_ULONG length = 0;
    EXPECT_EQ(p11()->C_Digest(session_, data.data(), data.size(), nullptr, &length), CKR_OK);
    Bytes output(length);
    EXPECT_EQ(p11()->C_Digest(session_, data.data(), data.size(), output.data(), &length), CKR_OK);
    output.resize(length);
    return output;
}

namespace {

int curveOfSet(const Bytes& paramSet)
{
    if (paramSet == Presets::gostParamSetCryptoProA())
        return VD_CRYPT_CRYPTOPRO_A;
    if (paramSet == Presets::gostParamSetTc26_256A())
        return VD_CRYPT_TC26_256_A;
    if (paramSet == Presets::gostParamSetTc26_512A())
        return VD_CRYPT_TC26_512_A;
    if (paramSet == Presets::gostParamSetTc26_512B())
        return VD_CRYPT_TC26_512_B;
    // A set without a curve here gives 0, which libraryVerifies hands to vd_crypt_key_new like any
    // other curve.
    return 0;
}

// Ties the GnuTLS key to a scope, so each return path of gnutlsCheck releases it. Copying is
// deleted because two owners would release the same key twice.
struct GnutlsPublicKey {
    gnutls_pubkey_t key = nullptr;
    GnutlsPublicKey() { gnutls_pubkey_init(&key); }
    ~GnutlsPublicKey() { gnutls_pubkey_deinit(key); }
    GnutlsPublicKey(const GnutlsPublicKey&) = delete;
    GnutlsPublicKey& operator=(const GnutlsPublicKey&) = delete;
};

// Borrows the bytes without copying, so they must outlive the datum. The const_cast is there only
// because gnutls_datum_t has a non-const pointer.
gnutls_datum_t datum(const Bytes& bytes)
{
    return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size())};
}

// Splits the public value into two equal halves, x then y, imports them and runs the check on the
// key: 64 bytes give 32 and 32, 128 give 64 and 64. A failed import returns false, just as a
// rejected signature does.
template <class Check>
bool gnutlsCheck(bool wide, const Bytes& publicValue, Check check)
{
    const std::size_t half = publicValue.size() / 2;
    const Bytes x(publicValue.begin(), publicValue.begin() + static_cast<long>(half));
    const Bytes y(publicValue.begin() + static_cast<long>(half), publicValue.end());
    const gnutls_datum_t dx = datum(x);
    const gnutls_datum_t dy = datum(y);
    GnutlsPublicKey key;
    if (gnutls_pubkey_import_gost_raw(key.key, wide ? GNUTLS_ECC_CURVE_GOST512A : GNUTLS_ECC_CURVE_GOST256CPA,
                                      wide ? GNUTLS_DIG_STREEBOG_512 : GNUTLS_DIG_STREEBOG_256,
                                      GNUTLS_GOST_PARAMSET_UNKNOWN, &dx, &dy)
        != 0)
        return false;
    // GnuTLS reports a failed verification as a negative code, so zero and above count as success.
    return check(key.key, wide ? GNUTLS_SIGN_GOST_512 : GNUTLS_SIGN_GOST_256) >= 0;
}

} // namespace

bool libraryVerifies(const Bytes& paramSet, const Bytes& publicValue, const Bytes& digest, const Bytes& signature)
{
    vd_crypt_ctx* handle = nullptr;
    const vd_crypt_callbacks callbacks{};
    if (vd_crypt_new(&callbacks, &handle) != VD_CRYPT_OK)
        return false;
    // Declared before ownKey, so it is destroyed after it: the key is freed while its context
    // still exists.
    const std::unique_ptr<vd_crypt_ctx, void (*)(vd_crypt_ctx*)> ownHandle(handle, vd_crypt_free);
    vd_crypt_key_ctx* key = nullptr;
    if (vd_crypt_key_new(handle, VD_CRYPT_KEY_GOSTR3410, curveOfSet(paramSet), &key) != VD_CRYPT_OK)
        return false;
    const std::unique_ptr<vd_crypt_key_ctx, void (*)(vd_crypt_key_ctx*)> ownKey(key, vd_crypt_key_free);
    if (vd_crypt_key_set(key, publicValue.data(), publicValue.size(), nullptr, 0, 1) != VD_CRYPT_OK)
        return false;
    // The library takes r || s little-endian: the reversal of s || r big-endian.
    const Bytes reversed(signature.rbegin(), signature.rend());
    // Signature bytes s1 s2 r1 r2 have become r2 r1 s2 s1: one reversal swaps the halves and also
    // turns round the bytes within each.
    return vd_crypt_verify(key, digest.data(), digest.size(), reversed.data(), reversed.size()) == VD_CRYPT_OK;
}

bool gnutlsVerifiesHash(bool wide, const Bytes& publicValue, const Bytes& digest, const Bytes& signature)
{
    return gnutlsCheck(wide, publicValue, [&](gnutls_pubkey_t key, gnutls_sign_algorithm_t algorithm) {
        const gnutls_datum_t hash = datum(digest);
        const gnutls_datum_t sig = datum(signature);
        return gnutls_pubkey_verify_hash2(key, algorithm, 0, &hash, &sig);
    });
}

bool gnutlsVerifiesData(bool wide, const Bytes& publicValue, const Bytes& data, const Bytes& signature)
{
    return gnutlsCheck(wide, publicValue, [&](gnutls_pubkey_t key, gnutls_sign_algorithm_t algorithm) {
        const gnutls_datum_t message = datum(data);
        const gnutls_datum_t sig = datum(signature);
        return gnutls_pubkey_verify_data2(key, algorithm, 0, &message, &sig);
    });
}

Bytes hexBytes(const std::string& hex)
{
    return fromHex(hex);
}

} // namespace TestToken
