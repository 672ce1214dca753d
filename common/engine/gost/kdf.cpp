/*
 * Derives key bytes from a key and caller data with HMAC-Streebog-256. vd_crypt_kdf_tree numbers
 * 32-byte blocks from 1, computes each as one HMAC over counter, data and the total length in
 * bits, and copies out the window the caller asks for. No block depends on another, so a window
 * can start anywhere without computing what lies before it. vd_crypt_kdf_256 is the single-block
 * case.
 */
#include "bytes.h"
#include "digest_ctx.h"

namespace {

using namespace vdgost;

constexpr size_t kBlock = 32;

// The output length in bits, big-endian, in as few bytes as hold it.
size_t encodeBits(size_t l, uint8_t out[9])
{
    // For l = 32 there are 256 bits, so n grows to 2 and out holds 01 00. For l = 0 it stays at a
    // single zero byte.
    const uint64_t bits = uint64_t(l) * 8;
    size_t n = 1;
    while (n < 8 && (bits >> (8 * n)) != 0)
        ++n;
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(bits >> (8 * (n - 1 - i)));
    return n;
}

} // namespace

extern "C" {

int vd_crypt_kdf_tree(vd_crypt_ctx* handle, const unsigned char* key, size_t key_length,
                      const unsigned char* data, size_t data_length, unsigned r, size_t l, size_t offset,
                      size_t length, unsigned char* output)
{
    if (handle == nullptr || key == nullptr || data == nullptr || output == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (r < 1 || r > 4)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (key_length == 0 || data_length == 0)
        return VD_CRYPT_INVALID_LENGTH;
    // The counter has r bytes and starts at 1, which leaves 2^(8r) - 1 blocks: r = 1 allows 255 *
    // 32 = 8160 bytes.
    const uint64_t maxLength = ((uint64_t(1) << (8 * r)) - 1) * kBlock;
    if (l > maxLength || offset > l || length > l || offset + length > l)
        return VD_CRYPT_INVALID_LENGTH;
    if (length == 0)
        return VD_CRYPT_OK;

    // The loop advances output and shrinks length, and the wipe after a failure needs the original
    // values.
    unsigned char* const start = output;
    const size_t requested = length;
    vd_crypt_hmac_ctx* hmac = nullptr;
    int status = vd_crypt_hmac_new(handle, VD_CRYPT_STREEBOG_256, &hmac);
    uint8_t bits[9];
    const size_t bitsLength = encodeBits(l, bits);
    uint8_t block[kBlock];
    // Offset 40 gives block 2 and a skip of 8, so the first copy takes at most 24 bytes.
    uint64_t i = offset / kBlock + 1;
    size_t skip = offset % kBlock;
    while (status == VD_CRYPT_OK && length > 0) {
        uint8_t counter[4];
        for (unsigned b = 0; b < r; ++b)
            counter[b] = uint8_t(i >> (8 * (r - 1 - b)));
        size_t blockLength = sizeof block;
        status = vd_crypt_hmac_init(hmac, key, key_length);
        if (status != VD_CRYPT_OK)
            break;
        vd_crypt_hmac_update(hmac, counter, r);
        vd_crypt_hmac_update(hmac, data, data_length);
        // The total l enters each message, not the window: two calls with the same l read from one
        // stream, while another l gives a different stream.
        vd_crypt_hmac_update(hmac, bits, bitsLength);
        status = vd_crypt_hmac_final(hmac, block, &blockLength);
        if (status == VD_CRYPT_OK && blockLength != kBlock)
            status = VD_CRYPT_INVALID_LENGTH;
        if (status != VD_CRYPT_OK)
            break;
        const size_t take = length < kBlock - skip ? length : kBlock - skip;
        std::memcpy(output, block + skip, take);
        output += take;
        length -= take;
        skip = 0;
        ++i;
    }
    wipe(block, sizeof block);
    vd_crypt_hmac_free(hmac);
    // A failed derivation hands out no part of a key.
    if (status != VD_CRYPT_OK)
        wipe(start, requested);
    return status;
}

int vd_crypt_kdf_256(vd_crypt_ctx* handle, const unsigned char* key, size_t key_length,
                     const unsigned char* data, size_t data_length, unsigned char* output,
                     size_t output_length)
{
    if (output == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (output_length < kBlock)
        return VD_CRYPT_INVALID_LENGTH;
    // The HMAC input becomes 01 || data || 01 00, the same layout deriveLevel in keytree.cpp fills
    // in by hand.
    return vd_crypt_kdf_tree(handle, key, key_length, data, data_length, 1, kBlock, 0, kBlock, output);
}

} // extern "C"
