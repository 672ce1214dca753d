// The key-wrap steps of the GOST key transport over the primitives
// library: the CryptoPro wrap under a VKO key-encryption key, and KExp15
// under the two halves of a KEG output.
#include "gostkeys/GostEcKey.h"

#include "base/CryptHandle.h"
#include "base/XtengErrors.h"
#include "vd_crypt_keywrap.h"

#include <openssl/rand.h>

#include <cstring>

namespace vdengine {

namespace {

constexpr size_t kKekSize = 32;
constexpr size_t kKegSize = 64;
constexpr size_t kUkmSize = 8;
constexpr size_t kKexp15UkmSize = 32;
// The KExp15 IV is cut from the tail of the 32-byte UKM: bytes 24 to 27 for Magma, 24 to 31 for
// Kuznyechik.
constexpr size_t kIvOffset = 24;
// Each method checks the peer key's length against this before calling deriveInput, which copies
// without a check.
constexpr size_t kMaxPeerKeySize = 128;

// Wiped with random bytes when it goes, as the transport's secrets are.
template <size_t N>
struct ScrambledKey {
    // Starts as zeros, which is what the KExp15 size query passes on in place of derived keys.
    unsigned char bytes[N] = {};
    ~ScrambledKey()
    {
        // The destructor runs on each return path, so the methods need no wipe of their own for
        // the derived key. Zeroing is the fallback if random bytes can't be had.
        if (RAND_bytes(bytes, static_cast<int>(N)) != 1)
            OPENSSL_cleanse(bytes, N);
    }
};

// The IV is half a cipher block: 4 of Magma's 8 bytes, 8 of Kuznyechik's 16.
size_t kexp15IvSize(int cipherType)
{
    return cipherType == VD_CRYPT_MAGMA ? 4 : 8;
}

// Copies the peer key and the UKM into a zeroed input for the derivation. The caller must have
// bounded both lengths.
GostDeriveInput deriveInput(const unsigned char* peerPublicKey, size_t peerLength, const unsigned char* ukm,
                            size_t ukmLength)
{
    GostDeriveInput input{};
    std::memcpy(input.peerPublicKey, peerPublicKey, peerLength);
    input.peerPublicKeyLength = peerLength;
    std::memcpy(input.ukm, ukm, ukmLength);
    input.ukmLength = ukmLength;
    return input;
}

} // namespace

// Derives a key-encryption key by VKO from the peer's public key and the UKM, then wraps the key
// under it. The key must be 32 bytes and the UKM 8, as neither length is passed in. The same UKM
// serves both the derivation and the wrap.
int GostEcKey::encryptKey4357(int cipherParamset, const unsigned char* peerPublicKey, size_t peerLength,
                              const unsigned char* ukm, const unsigned char* key, unsigned char* mac,
                              unsigned char* encryptedKey)
{
    if (mac == nullptr || encryptedKey == nullptr || peerLength > kMaxPeerKeySize) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    ScrambledKey<kKekSize> kek;
    size_t kekLength = sizeof kek.bytes;
    if (deriveVko(deriveInput(peerPublicKey, peerLength, ukm, kUkmSize), kek.bytes, &kekLength) != 1) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The library returns the encrypted key and its MAC in one record. They are copied out only
    // after success, and the record is then wiped.
    vd_crypt_wrapped_key wrapped{};
    const int status = vd_crypt_wrap_key_cryptopro(vd_eng_get0_crypt(), vd_eng_gost89_cipher_type(cipherParamset),
                                                   kek.bytes, kekLength, key, kKekSize, ukm, kUkmSize, &wrapped);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    std::memcpy(encryptedKey, wrapped.encrypted_key, sizeof wrapped.encrypted_key);
    std::memcpy(mac, wrapped.mac, sizeof wrapped.mac);
    OPENSSL_cleanse(&wrapped, sizeof wrapped);
    return 1;
}

// The reverse of encryptKey4357: the same VKO derivation gives the key-encryption key, and the
// unwrap writes straight to the output. The output length must be exactly 32.
int GostEcKey::decryptKey4357(int cipherParamset, const unsigned char* peerPublicKey, size_t peerLength,
                              const unsigned char* ukm, const unsigned char* mac, const unsigned char* encryptedKey,
                              unsigned char* output, size_t outputLength)
{
    if (outputLength != kKekSize) {
        XTENG_RAISE(xteng::buffer_too_small);
        return 0;
    }
    if (peerLength > kMaxPeerKeySize) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    ScrambledKey<kKekSize> kek;
    size_t kekLength = sizeof kek.bytes;
    if (deriveVko(deriveInput(peerPublicKey, peerLength, ukm, kUkmSize), kek.bytes, &kekLength) != 1) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Rebuilds the record that the wrap produced, UKM included, from the separate fields of the
    // message. The copies take the record's own field sizes, so the caller must have checked the
    // lengths.
    vd_crypt_wrapped_key wrapped{};
    std::memcpy(wrapped.ukm, ukm, kUkmSize);
    wrapped.ukm_len = kUkmSize;
    std::memcpy(wrapped.encrypted_key, encryptedKey, sizeof wrapped.encrypted_key);
    std::memcpy(wrapped.mac, mac, sizeof wrapped.mac);
    const int status = vd_crypt_unwrap_key_cryptopro(vd_eng_get0_crypt(), vd_eng_gost89_cipher_type(cipherParamset),
                                                     kek.bytes, kekLength, &wrapped, output, outputLength);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    return 1;
}

// Exports a key under a 64-byte KEG output. With a null output it only asks the library for the
// exported length, and the peer key may then be null with length 0.
int GostEcKey::encryptKeyKexp15(int cipherType, const unsigned char* peerPublicKey, size_t peerLength,
                                const unsigned char* ukm, size_t ukmLength, const unsigned char* key,
                                size_t keyLength, unsigned char* output, size_t* outputLength)
{
    if (peerLength > kMaxPeerKeySize) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (ukmLength != kKexp15UkmSize) {
        XTENG_RAISE(xteng::wrong_ukm_len);
        return 0;
    }
    ScrambledKey<kKegSize> keg;
    // The derivation reads the peer key, so it must be skipped for a size query.
    if (output != nullptr) {
        size_t kegLength = sizeof keg.bytes;
        if (deriveKeg(deriveInput(peerPublicKey, peerLength, ukm, ukmLength), keg.bytes, &kegLength) != 1)
            return 0;
    }
    // Bytes 0 to 31 of the KEG output are the first key and bytes 32 to 63 the second.
    // decryptKeyKimp15 has to split them in the same order and take the IV from the same place.
    const int status = vd_crypt_kexp15(vd_eng_get0_crypt(), cipherType, keg.bytes, kKekSize, keg.bytes + kKekSize,
                                       kKekSize, key, keyLength, ukm + kIvOffset, kexp15IvSize(cipherType), output,
                                       outputLength);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    return 1;
}

// Repeats the KEG derivation with the sender's public key and the UKM from the message, then
// imports the key. There is no size query here, so the derivation always runs.
int GostEcKey::decryptKeyKimp15(int cipherType, const unsigned char* peerPublicKey, size_t peerLength,
                                const unsigned char* ukm, size_t ukmLength, const unsigned char* exported,
                                size_t exportedLength, unsigned char* output, size_t outputLength)
{
    if (peerLength > kMaxPeerKeySize) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (ukmLength != kKexp15UkmSize) {
        XTENG_RAISE(xteng::wrong_ukm_len);
        return 0;
    }
    ScrambledKey<kKegSize> keg;
    size_t kegLength = sizeof keg.bytes;
    if (deriveKeg(deriveInput(peerPublicKey, peerLength, ukm, ukmLength), keg.bytes, &kegLength) != 1)
        return 0;
    // The exported length is not checked beforehand; the library gets it with the data, and any
    // status other than VD_CRYPT_OK fails the call.
    const int status = vd_crypt_kimp15(vd_eng_get0_crypt(), cipherType, keg.bytes, kKekSize, keg.bytes + kKekSize,
                                       kKekSize, exported, exportedLength, ukm + kIvOffset, kexp15IvSize(cipherType),
                                       output, outputLength);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    return 1;
}

} // namespace vdengine
