// The GOST 28147-89 key wrap of RFC 4357 (6.1, 6.2), the CryptoPro key
// wrap (6.3, 6.4) and KEK diversification (6.5).
#include "bytes.h"
#include "cipher_ctx.h"
#include "scoped_cipher.h"
#include "vd_crypt_keywrap.h"
#include "vd_crypt_mac.h"
#include "vd_crypt_modes.h"

#include <cstring>

namespace {

using namespace vdgost;

constexpr size_t kKeySize = 32;
constexpr size_t kMacIvSize = 8;
constexpr size_t kDiversifyUkmSize = 8;

bool isGost89(int type)
{
    return vd_crypt_cipher_family(type) == VD_CRYPT_FAMILY_GOST89;
}

// keyMac reads 8 bytes of the UKM as its IV, which sets the lower bound. The upper bound limits
// the copy into the wrapped key's ukm field.
bool validUkmLength(uint64_t length)
{
    return length >= 8 && length <= 16;
}

// Encrypts or decrypts exactly one 32-byte key, four blocks of 8 bytes. The reset lets keyMac load
// a key into the same cipher object next.
int ecb(vd_crypt_cipher_ctx* ctx, const unsigned char* kek, const unsigned char* in, unsigned char* out,
        bool decrypt)
{
    vd_crypt_cipher_params params{};
    params.mode = VD_CRYPT_MODE_ECB;
    params.meshing = VD_CRYPT_MESH_NONE;
    int status = decrypt ? vd_crypt_decrypt_init(ctx, kek, kKeySize, &params)
                         : vd_crypt_encrypt_init(ctx, kek, kKeySize, &params);
    if (status == VD_CRYPT_OK)
        status = decrypt ? vd_crypt_decrypt_update(ctx, in, out, kKeySize)
                         : vd_crypt_encrypt_update(ctx, in, out, kKeySize);
    vd_crypt_cipher_reset(ctx);
    return status;
}

// The 4-byte GOST 28147-89 MAC of the key, the UKM's first 8 bytes as IV.
int keyMac(vd_crypt_cipher_ctx* ctx, const unsigned char* kek, const unsigned char* key, const unsigned char* ukm,
           unsigned char mac[4])
{
    vd_crypt_mac_params params{};
    params.meshing = VD_CRYPT_MESH_NONE;
    params.iv = ukm;
    params.iv_len = kMacIvSize;
    int status = vd_crypt_mac_init(ctx, kek, kKeySize, &params);
    if (status == VD_CRYPT_OK)
        status = vd_crypt_mac_update(ctx, key, kKeySize);
    size_t length = 4;
    if (status == VD_CRYPT_OK)
        status = vd_crypt_mac_final(ctx, mac, &length);
    vd_crypt_cipher_reset(ctx);
    return status;
}

} // namespace

extern "C" {

// Wraps by encrypting the CEK in ECB mode under the KEK and adding a 4-byte MAC of the plain CEK.
// The UKM is stored with them, since unwrapping needs it to recompute the MAC.
int vd_crypt_wrap_key_4357(vd_crypt_ctx* handle, int type, const unsigned char* kek, size_t kek_length,
                           const unsigned char* cek, size_t cek_length, const unsigned char* ukm,
                           size_t ukm_length, vd_crypt_wrapped_key* wrapped)
{
    if (handle == nullptr || kek == nullptr || cek == nullptr || ukm == nullptr || wrapped == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (!isGost89(type))
        return VD_CRYPT_BAD_ALG;
    if (kek_length != kKeySize || cek_length != kKeySize || !validUkmLength(ukm_length))
        return VD_CRYPT_INVALID_LENGTH;
    ScopedCipher cipher;
    int status = cipher.create(handle, type);
    if (status != VD_CRYPT_OK)
        return status;
    // Built locally, so *wrapped changes only when both steps succeeded. Zeroing it keeps the
    // bytes after a short UKM defined.
    vd_crypt_wrapped_key result{};
    status = ecb(cipher.get(), kek, cek, result.encrypted_key, false);
    if (status == VD_CRYPT_OK)
        status = keyMac(cipher.get(), kek, cek, ukm, result.mac);
    if (status != VD_CRYPT_OK)
        return status;
    // A UKM longer than 8 bytes is stored whole, although just its first 8 bytes entered the MAC.
    std::memcpy(result.ukm, ukm, ukm_length);
    result.ukm_len = ukm_length;
    *wrapped = result;
    return VD_CRYPT_OK;
}

int vd_crypt_unwrap_key_4357(vd_crypt_ctx* handle, int type, const unsigned char* kek, size_t kek_length,
                             const vd_crypt_wrapped_key* wrapped, unsigned char* output, size_t output_length)
{
    if (handle == nullptr || kek == nullptr || wrapped == nullptr || output == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (!isGost89(type))
        return VD_CRYPT_BAD_ALG;
    // ukm_len comes with the wrapped data, so it is checked here just as it is when wrapping.
    if (kek_length != kKeySize || !validUkmLength(wrapped->ukm_len) || output_length < kKeySize)
        return VD_CRYPT_INVALID_LENGTH;
    ScopedCipher cipher;
    int status = cipher.create(handle, type);
    if (status != VD_CRYPT_OK)
        return status;
    // The key is decrypted straight into output and checked there. output must not overlap kek or
    // wrapped, because both are still read afterwards.
    status = ecb(cipher.get(), kek, wrapped->encrypted_key, output, true);
    if (status != VD_CRYPT_OK)
        return status;
    unsigned char mac[4];
    status = keyMac(cipher.get(), kek, output, wrapped->ukm, mac);
    if (status == VD_CRYPT_OK && !sameBytes(mac, wrapped->mac, sizeof mac))
        status = VD_CRYPT_INVALID_KEY;
    // A key that failed its check must not reach the caller, so it is wiped from output.
    if (status != VD_CRYPT_OK)
        wipe(output, kKeySize);
    return status;
}

// Replaces kek in place by eight rounds, one for each UKM byte. Each round encrypts the current
// key under itself in CFB mode, with an IV made from that key and the UKM byte. An error in a
// later round leaves kek partly diversified, so callers that need the original pass a copy.
int vd_crypt_diversify_kek(vd_crypt_ctx* handle, int type, unsigned char* kek, size_t kek_length,
                           const unsigned char* ukm, size_t ukm_length)
{
    if (handle == nullptr || kek == nullptr || ukm == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (!isGost89(type))
        return VD_CRYPT_BAD_ALG;
    if (kek_length != kKeySize || ukm_length != kDiversifyUkmSize)
        return VD_CRYPT_INVALID_LENGTH;
    ScopedCipher cipher;
    int status = cipher.create(handle, type);
    for (size_t i = 0; status == VD_CRYPT_OK && i < kDiversifyUkmSize; ++i) {
        uint32_t s1 = 0;
        uint32_t s2 = 0;
        for (int j = 0; j < 8; ++j) {
            const uint32_t word = loadLe32(kek + 4 * j);
            // Bit j of the UKM byte decides which sum gets key word j, both modulo 2^32. For 0x05,
            // words 0 and 2 go into s1 and the other six into s2.
            if ((ukm[i] >> j) & 1)
                s1 += word;
            else
                s2 += word;
        }
        unsigned char iv[8];
        storeLe32(iv, s1);
        storeLe32(iv + 4, s2);
        vd_crypt_cipher_params params{};
        params.mode = VD_CRYPT_MODE_CFB;
        params.meshing = VD_CRYPT_MESH_NONE;
        params.iv = iv;
        params.iv_len = sizeof iv;
        // kek is both the cipher key and the data. The words for the IV were read above, before
        // this round overwrites them.
        status = vd_crypt_encrypt_init(cipher.get(), kek, kKeySize, &params);
        if (status == VD_CRYPT_OK)
            status = vd_crypt_encrypt_update_inplace(cipher.get(), kek, kKeySize);
        vd_crypt_cipher_reset(cipher.get());
        // The IV and both sums are built from key words, so they are wiped like key material.
        wipe(iv, sizeof iv);
        wipe(&s1, sizeof s1);
        wipe(&s2, sizeof s2);
    }
    return status;
}

// Diversifies a copy of the KEK with the UKM, then wraps as in RFC 4357 under the result. The
// caller's kek stays as it was. Null checks on the other pointers are left to the two inner calls.
int vd_crypt_wrap_key_cryptopro(vd_crypt_ctx* handle, int type, const unsigned char* kek, size_t kek_length,
                                const unsigned char* cek, size_t cek_length, const unsigned char* ukm,
                                size_t ukm_length, vd_crypt_wrapped_key* wrapped)
{
    if (kek == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    // Stricter than the plain wrap, which takes 8 to 16 bytes: diversification uses exactly one
    // UKM byte per round for eight rounds.
    if (kek_length != kKeySize || ukm_length != kDiversifyUkmSize)
        return VD_CRYPT_INVALID_LENGTH;
    unsigned char diversified[kKeySize];
    std::memcpy(diversified, kek, kKeySize);
    int status = vd_crypt_diversify_kek(handle, type, diversified, kKeySize, ukm, ukm_length);
    if (status == VD_CRYPT_OK)
        status = vd_crypt_wrap_key_4357(handle, type, diversified, kKeySize, cek, cek_length, ukm, ukm_length,
                                        wrapped);
    wipe(diversified, sizeof diversified);
    return status;
}

// Repeats the diversification with the UKM stored in the wrapped key, which gives the same KEK as
// wrapping did. The MAC check and the wiping of output on a mismatch happen in
// vd_crypt_unwrap_key_4357.
int vd_crypt_unwrap_key_cryptopro(vd_crypt_ctx* handle, int type, const unsigned char* kek,
                                  size_t kek_length, const vd_crypt_wrapped_key* wrapped,
                                  unsigned char* output, size_t output_length)
{
    if (kek == nullptr || wrapped == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (kek_length != kKeySize || wrapped->ukm_len != kDiversifyUkmSize)
        return VD_CRYPT_INVALID_LENGTH;
    unsigned char diversified[kKeySize];
    std::memcpy(diversified, kek, kKeySize);
    int status = vd_crypt_diversify_kek(handle, type, diversified, kKeySize, wrapped->ukm, kDiversifyUkmSize);
    if (status == VD_CRYPT_OK)
        status = vd_crypt_unwrap_key_4357(handle, type, diversified, kKeySize, wrapped, output, output_length);
    wipe(diversified, sizeof diversified);
    return status;
}

} // extern "C"
