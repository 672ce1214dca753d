// KExp15 and KImp15 of R 1323565.1.017-2018: the key and its OMAC over
// IV || key, encrypted in CTR mode.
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
// The recovered or outgoing key plus the longest MAC, Kuznyechik's 16 bytes; it sizes the stack
// buffers of both export and import.
constexpr size_t kMaxExport = kKeySize + 16;

// Block length of Magma or Kuznyechik; 0 for any other family.
size_t blockSizeOf(int type)
{
    switch (vd_crypt_cipher_family(type)) {
    case VD_CRYPT_FAMILY_MAGMA:
        return 8;
    case VD_CRYPT_FAMILY_KUZNYECHIK:
        return 16;
    default:
        return 0;
    }
}

// Computes the n-byte MAC over iv || key in two updates, so no joined buffer is needed. The reset
// at the end runs on failure too and readies the same cipher object for its next use with the
// other key.
int omac(vd_crypt_cipher_ctx* ctx, const unsigned char* macKey, const unsigned char* iv, size_t ivLength,
         const unsigned char* key, unsigned char* mac, size_t n)
{
    vd_crypt_mac_params params{};
    params.meshing = VD_CRYPT_MESH_NONE;
    int status = vd_crypt_mac_init(ctx, macKey, kKeySize, &params);
    if (status == VD_CRYPT_OK)
        status = vd_crypt_mac_update(ctx, iv, ivLength);
    if (status == VD_CRYPT_OK)
        status = vd_crypt_mac_update(ctx, key, kKeySize);
    size_t length = n;
    if (status == VD_CRYPT_OK)
        status = vd_crypt_mac_final(ctx, mac, &length);
    vd_crypt_cipher_reset(ctx);
    return status;
}

// Runs one CTR pass over length bytes with a fresh key and IV. Export calls it after omac and
// import before it, both on one cipher object, so the reset must happen whichever step failed.
int ctr(vd_crypt_cipher_ctx* ctx, const unsigned char* encKey, const unsigned char* iv, size_t ivLength,
        const unsigned char* in, unsigned char* out, size_t length, bool decrypt)
{
    vd_crypt_cipher_params params{};
    params.mode = VD_CRYPT_MODE_CTR;
    params.meshing = VD_CRYPT_MESH_NONE;
    params.iv = iv;
    params.iv_len = ivLength;
    int status = decrypt ? vd_crypt_decrypt_init(ctx, encKey, kKeySize, &params)
                         : vd_crypt_encrypt_init(ctx, encKey, kKeySize, &params);
    if (status == VD_CRYPT_OK)
        status = decrypt ? vd_crypt_decrypt_update(ctx, in, out, length)
                         : vd_crypt_encrypt_update(ctx, in, out, length);
    vd_crypt_cipher_reset(ctx);
    return status;
}

} // namespace

extern "C" {

// Export puts the key and its MAC into plain and encrypts both together. The result has 40 bytes
// for Magma and 48 for Kuznyechik. A null output is a size query: it gets VD_CRYPT_OK and the
// needed length.
int vd_crypt_kexp15(vd_crypt_ctx* handle, int type, const unsigned char* mac_key, size_t mac_key_length,
                    const unsigned char* enc_key, size_t enc_key_length, const unsigned char* key,
                    size_t key_length, const unsigned char* iv, size_t iv_length, unsigned char* output,
                    size_t* output_length)
{
    if (handle == nullptr || mac_key == nullptr || enc_key == nullptr || key == nullptr || iv == nullptr ||
        output_length == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    const size_t n = blockSizeOf(type);
    if (n == 0)
        return VD_CRYPT_BAD_ALG;
    // The IV is half a block: 4 bytes for Magma, 8 for Kuznyechik. The same IV feeds the MAC and
    // the CTR encryption.
    if (mac_key_length != kKeySize || enc_key_length != kKeySize || key_length != kKeySize || iv_length != n / 2)
        return VD_CRYPT_INVALID_LENGTH;
    const size_t needed = n + kKeySize;
    // The caller's capacity has to be read before the needed size replaces it. A buffer that is
    // too small therefore still learns the right size along with the error.
    const size_t stated = *output_length;
    *output_length = needed;
    if (output == nullptr)
        return VD_CRYPT_OK;
    if (stated < needed)
        return VD_CRYPT_INVALID_LENGTH;
    ScopedCipher cipher;
    int status = cipher.create(handle, type);
    if (status != VD_CRYPT_OK)
        return status;
    unsigned char plain[kMaxExport];
    std::memcpy(plain, key, kKeySize);
    // The MAC lands right behind the key, so plain holds key || MAC and a single CTR call covers
    // both.
    status = omac(cipher.get(), mac_key, iv, iv_length, key, plain + kKeySize, n);
    if (status == VD_CRYPT_OK)
        status = ctr(cipher.get(), enc_key, iv, iv_length, plain, output, needed, false);
    // plain holds the key in the clear, so it is wiped whether or not the encryption succeeded.
    wipe(plain, sizeof plain);
    return status;
}

// Import reverses the export: decrypt, recompute the MAC over the IV and the recovered key,
// compare, and only then write to output. A wrong key, a wrong IV or altered data ends in
// VD_CRYPT_INVALID_KEY with output untouched.
int vd_crypt_kimp15(vd_crypt_ctx* handle, int type, const unsigned char* mac_key, size_t mac_key_length,
                    const unsigned char* enc_key, size_t enc_key_length, const unsigned char* exported,
                    size_t exported_length, const unsigned char* iv, size_t iv_length, unsigned char* output,
                    size_t output_length)
{
    if (handle == nullptr || mac_key == nullptr || enc_key == nullptr || exported == nullptr || iv == nullptr ||
        output == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    const size_t n = blockSizeOf(type);
    if (n == 0)
        return VD_CRYPT_BAD_ALG;
    // exported_length must match exactly, which also keeps the decryption inside plain: at most 16
    // + 32 = 48 bytes.
    if (mac_key_length != kKeySize || enc_key_length != kKeySize || iv_length != n / 2 ||
        exported_length != n + kKeySize || output_length < kKeySize)
        return VD_CRYPT_INVALID_LENGTH;
    ScopedCipher cipher;
    int status = cipher.create(handle, type);
    if (status != VD_CRYPT_OK)
        return status;
    unsigned char plain[kMaxExport];
    // Room for the longest MAC, 48 - 32 = 16 bytes; Magma fills the first 8.
    unsigned char mac[kMaxExport - kKeySize];
    status = ctr(cipher.get(), enc_key, iv, iv_length, exported, plain, exported_length, true);
    if (status == VD_CRYPT_OK)
        status = omac(cipher.get(), mac_key, iv, iv_length, plain, mac, n);
    // The decrypted MAC starts at byte 32 of plain, where the export put it. Just the n bytes of
    // this cipher's block are compared.
    if (status == VD_CRYPT_OK && !sameBytes(mac, plain + kKeySize, n))
        status = VD_CRYPT_INVALID_KEY;
    if (status == VD_CRYPT_OK)
        std::memcpy(output, plain, kKeySize);
    wipe(plain, sizeof plain);
    wipe(mac, sizeof mac);
    return status;
}

} // extern "C"
