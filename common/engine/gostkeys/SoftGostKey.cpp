// The software GOST key: generation, key setting, signing and the two key
// derivations in the GOST primitives library.
#include "gostkeys/GostEcKey.h"

#include "base/CryptHandle.h"
#include "base/MakeNothrow.h"
#include "gostkeys/GostParamsetTable.h"
#include "gostkeys/GostParamsets.h"
#include "keys/KeyBinding.h"
#include "base/OsslPtr.h"
#include "base/XtengErrors.h"
#include "vd_crypt_digest.h"
#include "vd_crypt_key.h"

#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>

namespace vdengine {

namespace {

// An array of characters rather than a string, so sizeof is 8 with no closing zero; deriveKeg adds
// the zero byte itself.
constexpr unsigned char kKdfTreeLabel[] = {'k', 'd', 'f', ' ', 't', 'r', 'e', 'e'};

bool isGostKeyType(int keyType)
{
    return keyType == NID_id_GostR3410_2001 || keyType == NID_id_GostR3410_2012_256
        || keyType == NID_id_GostR3410_2012_512;
}

// Overwrites a secret with random bytes, as the key transport's buffers are.
void scramble(unsigned char* buffer, size_t length)
{
    // If the random generator fails, the buffer is zeroed instead, so the secret does not stay in
    // memory either way.
    if (length > 0 && RAND_bytes(buffer, static_cast<int>(length)) != 1)
        OPENSSL_cleanse(buffer, length);
}

} // namespace

// An unknown set gets a usable curve id instead of an error, so a caller that must refuse such a
// set has to check it separately.
int vd_eng_gost_curve_id(int paramset)
{
    const GostParamset* row = vd_eng_gost_paramset(paramset);
    return row != nullptr ? row->curveId : VD_CRYPT_CRYPTOPRO_A;
}

CryptKeyPtr vd_eng_new_gost_crypt_key(EC_KEY* key, int paramset)
{
    vd_crypt_ctx* handle = vd_eng_get0_crypt();
    if (handle == nullptr)
        return nullptr;
    vd_crypt_key_ctx* cryptKey = nullptr;
    const int status = vd_crypt_key_new(handle, VD_CRYPT_KEY_GOSTR3410, vd_eng_gost_curve_id(paramset), &cryptKey);
    CryptKeyPtr owned = vd_eng_adopt_crypt(status, cryptKey);
    // This is where an unknown set is stopped: the curve id above falls back to a default, but
    // filling the EC key needs a row. On failure the primitives key is released with its owner.
    if (owned == nullptr || !vd_eng_fill_gost_ec_params(key, paramset))
        return nullptr;
    return owned;
}

// Builds the primitives key and the EC key's group from one set, then ties them together through a
// key object attached to the EC key. The pointer returned is borrowed, since the EC key owns the
// object.
GostEcKey* vd_eng_new_soft_gost_key(EC_KEY* key, int keyType, int paramset)
{
    CryptKeyPtr cryptKey = vd_eng_new_gost_crypt_key(key, paramset);
    if (cryptKey == nullptr)
        return nullptr;
    std::unique_ptr<SoftGostKey> object = makeNothrow<SoftGostKey>(key, keyType, std::move(cryptKey));
    if (object == nullptr)
        return nullptr;
    // Until the object is attached it belongs to the local pointer, so it is destroyed here on
    // failure and released below only after success.
    if (!vd_eng_ec_key_set_key_object(key, object.get())) {
        object.reset();
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    return object.release(); // the EC key owns it now
}

// Returns a key with its group and key object but no key pair; the caller owns it. On failure the
// half-built key is freed by its smart pointer.
EC_KEY* vd_eng_new_gost_ec_key(int keyType, int paramset)
{
    EcKeyPtr key(vd_eng_ec_key_new());
    if (key == nullptr || vd_eng_new_soft_gost_key(key.get(), keyType, paramset) == nullptr)
        return nullptr;
    return key.release();
}

// The pair is made in the primitives library and then copied out, the private number first and the
// public key after it. Both sides must end up with the same pair, because signing uses the
// library's key while OpenSSL reads the EC key.
int SoftGostKey::generate()
{
    int status = vd_crypt_key_generate(cryptKey());
    size_t length = 0;
    if (status == VD_CRYPT_OK)
        status = vd_crypt_key_get_private(cryptKey(), nullptr, &length);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    // The buffer holds the private key in the clear, which is why it is a SecureBuffer like the
    // one in setPrivateKey.
    SecureBuffer bytes(length);
    if (!bytes) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    status = vd_crypt_key_get_private(cryptKey(), bytes.data(), &length);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    // The library hands out the private key little-endian, the same order setPrivateKey uses to
    // pass one in.
    BignumPtr number(BN_lebin2bn(bytes.data(), static_cast<int>(length), nullptr));
    if (number == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!EC_KEY_set_private_key(ecKey(), number.get())) {
        XTENG_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    return vd_eng_set_ossl_pub_key_from_crypt(ecKey(), cryptKey());
}

int SoftGostKey::setPrivateKey(const BIGNUM* privateKey)
{
    // The library wants the full key size of the curve, so a small number is padded: with 32
    // bytes, the value 1 becomes a 1 followed by 31 zeros. A number that does not fit makes the
    // conversion return -1 and is reported as a wrong length.
    const size_t length = vd_crypt_paramset_key_size(vd_crypt_key_paramset(cryptKey()));
    SecureBuffer bytes(length);
    if (!bytes) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (privateKey == nullptr || BN_bn2lebinpad(privateKey, bytes.data(), static_cast<int>(length)) < 0) {
        XTENG_RAISE(xteng::wrong_key_len);
        return 0;
    }
    // The library gets the key first, so one it rejects never reaches the EC key. No public key is
    // passed; it is read back from the library at the end.
    const int status = vd_crypt_key_set(cryptKey(), nullptr, 0, bytes.data(), length, 0);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    if (!EC_KEY_set_private_key(ecKey(), privateKey)) {
        XTENG_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    return vd_eng_set_ossl_pub_key_from_crypt(ecKey(), cryptKey());
}

int SoftGostKey::setPublicKey(const unsigned char* publicKey, size_t length)
{
    // Again the library goes first, and the same bytes are loaded into the EC key only after it
    // has accepted them.
    const int status = vd_crypt_key_set(cryptKey(), publicKey, length, nullptr, 0, 1);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    return vd_eng_set_ossl_pub_key_from_buf(ecKey(), publicKey, length);
}

int SoftGostKey::sign(const unsigned char* digest, size_t digestLength, unsigned char* signature,
                      size_t* signatureLength)
{
    const int status = vd_crypt_sign(cryptKey(), digest, digestLength, signature, signatureLength);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    // r || s little-endian becomes s || r big-endian, the form certificates
    // and OpenSSL carry.
    std::reverse(signature, signature + *signatureLength);
    return 1;
}

// On entry outputLength is the size of key the caller expects, and the derivation must produce
// exactly that many bytes. The hash follows the key type: GOST R 34.11-94 for 2001 keys and
// 256-bit Streebog for both 2012 types, the 512-bit one included.
int SoftGostKey::deriveVko(const GostDeriveInput& input, unsigned char* output, size_t* outputLength)
{
    if (!isGostKeyType(keyType())) {
        XTENG_RAISE(xteng::wrong_key);
        return 0;
    }
    if (input.ukmLength != 8) {
        XTENG_RAISE(xteng::wrong_ukm_len);
        return 0;
    }
    const int digest = keyType() == NID_id_GostR3410_2001 ? VD_CRYPT_GOSTR3411_94_CRYPTOPRO : VD_CRYPT_STREEBOG_256;
    // Kept aside because the library overwrites the length with what it produced.
    const size_t asked = *outputLength;
    const int status = vd_crypt_vko(digest, cryptKey(), input.peerPublicKey, input.peerPublicKeyLength, input.ukm,
                                    input.ukmLength, output, outputLength);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    if (*outputLength != asked) {
        // The shorter of the two lengths is wiped, which stays inside the size the caller gave.
        OPENSSL_cleanse(output, std::min(asked, *outputLength));
        XTENG_RAISE(xteng::wrong_kek_len);
        return 0;
    }
    return 1;
}

// Always yields 64 bytes, by two routes. A 512-bit key gets them directly from VKO with 512-bit
// Streebog; a 256-bit key gets 32 bytes from VKO and has the KDF tree stretch them to 64.
int SoftGostKey::deriveKeg(const GostDeriveInput& input, unsigned char* output, size_t* outputLength)
{
    const bool key512 = keyType() == NID_id_GostR3410_2012_512;
    if (!key512 && keyType() != NID_id_GostR3410_2012_256) {
        XTENG_RAISE(xteng::wrong_key);
        return 0;
    }
    if (*outputLength != 64) {
        XTENG_RAISE(xteng::wrong_kek_len);
        return 0;
    }
    // Both routes use the first 16 bytes for VKO. The 256-bit route also reads bytes 16 to 23 as
    // the seed of the tree, hence 24.
    if (input.ukmLength < (key512 ? 16U : 24U)) {
        XTENG_RAISE(xteng::wrong_ukm_len);
        return 0;
    }
    unsigned char vkoUkm[16];
    // VKO takes these bytes in the opposite order, so vkoUkm[0] is input.ukm[15] and vkoUkm[15] is
    // input.ukm[0].
    std::reverse_copy(input.ukm, input.ukm + sizeof vkoUkm, vkoUkm);
    unsigned char shared[64];
    size_t sharedLength = key512 ? 64 : 32;
    int status = vd_crypt_vko(key512 ? VD_CRYPT_STREEBOG_512 : VD_CRYPT_STREEBOG_256, cryptKey(), input.peerPublicKey,
                              input.peerPublicKeyLength, vkoUkm, sizeof vkoUkm, shared, &sharedLength);
    if (status == VD_CRYPT_OK) {
        if (key512) {
            std::memcpy(output, shared, 64);
        } else {
            // The tree's input is the 8 label bytes, one zero byte and the 8 seed bytes, 17 in
            // all; the seed keeps its order, unlike the part used for VKO.
            unsigned char data[sizeof kKdfTreeLabel + 1 + 8];
            std::memcpy(data, kKdfTreeLabel, sizeof kKdfTreeLabel);
            data[sizeof kKdfTreeLabel] = 0;
            std::memcpy(data + sizeof kKdfTreeLabel + 1, input.ukm + 16, 8);
            status = vd_crypt_kdf_tree(vd_eng_get0_crypt(), shared, 32, data, sizeof data, 1, 64, 0, 64, output);
        }
    }
    // Runs before the status is examined, so the shared secret is overwritten on failure as well
    // as on success.
    scramble(shared, sizeof shared);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    return 1;
}

} // namespace vdengine
