// MGM (R 1323565.1.026-2019, RFC 9058): the counters, the multilinear sum
// over associated data and ciphertext, and the tag.
#include "big_endian.h"
#include "bytes.h"
#include "gf_multiply.h"
#include "handle.h"
#include "modes_internal.h"

#include <algorithm>
#include <cstring>

namespace vdgost::mgm {
namespace {

// sum = sum XOR (H (x) A) for one n-byte block A, with H = E(Z).
void hashBlock(vd_crypt_cipher_ctx* ctx, const uint8_t* block)
{
    // Each call uses up one value of Z, so blocks must arrive in order: associated data,
    // ciphertext, then the lengths block.
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    uint8_t h[kVdCryptMaxBlock];
    ctx->ops->encrypt(ctx->keyState, m.z, h);
    // Z counts in its left half, whereas the keystream counter Y counts in its right half.
    bigendian::increment(m.z, n / 2);
    const bool clmul = ctx->handle->clmul;
    if (n == 8) {
        const uint64_t a = bigendian::load64(block);
        const uint64_t hv = bigendian::load64(h);
#if defined(__aarch64__)
        // With an 8-byte block the sum fits in sum[1], and sum[0] keeps the zero from start.
        m.sum[1] ^= clmul ? gf::multiply64Pmull(hv, a) : gf::multiply64(hv, a);
#else
        (void)clmul;
        m.sum[1] ^= gf::multiply64(hv, a);
#endif
    } else {
        const gf::U128 a{bigendian::load64(block), bigendian::load64(block + 8)};
        const gf::U128 hv{bigendian::load64(h), bigendian::load64(h + 8)};
#if defined(__aarch64__)
        const gf::U128 p = clmul ? gf::multiply128Pmull(hv, a) : gf::multiply128(hv, a);
#else
        (void)clmul;
        const gf::U128 p = gf::multiply128(hv, a);
#endif
        m.sum[0] ^= p.hi;
        m.sum[1] ^= p.lo;
    }
    wipe(h, sizeof h);
}

void flushPending(vd_crypt_cipher_ctx* ctx)
{
    vd_crypt_mode_state& m = ctx->mode;
    // Nothing pending means no block is added, so data that ends on a block boundary gets no
    // padding block.
    if (m.pendingFill == 0)
        return;
    std::memset(m.pending + m.pendingFill, 0, ctx->blockSize - m.pendingFill);
    hashBlock(ctx, m.pending);
    m.pendingFill = 0;
}

} // namespace

// For n = 8 the largest length gives 0x1FFFFFFF * 8 = 0xFFFFFFF8 bits, and one byte more would
// need 33 bits.
uint64_t lengthLimit(size_t blockSize)
{
    // Bit lengths must fit in n/2 bytes.
    return blockSize == 8 ? 0x1FFFFFFFull : 0x1FFFFFFFFFFFFFFFull;
}

void start(vd_crypt_cipher_ctx* ctx, const uint8_t* nonce, const uint8_t* aad, uint64_t aadLength)
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    uint8_t counter[kVdCryptMaxBlock];
    std::memcpy(counter, nonce, n);
    // The same nonce gives both counters, with the top bit set for Z and cleared for Y. The
    // nonce's own top bit therefore has no effect.
    counter[0] |= 0x80;
    ctx->ops->encrypt(ctx->keyState, counter, m.z);
    counter[0] &= 0x7F;
    ctx->ops->encrypt(ctx->keyState, counter, m.y);
    m.sum[0] = m.sum[1] = 0;
    m.pendingFill = 0;
    m.textLength = 0;
    m.aadLength = aadLength;
    if (aadLength != 0) {
        hash(ctx, aad, size_t(aadLength));
        // Pads the associated data to a block of its own, so the ciphertext starts a new one.
        flushPending(ctx);
    }
}

// Takes data in pieces of any size and keeps an incomplete block in pending. It does not advance
// textLength, which tag reads.
void hash(vd_crypt_cipher_ctx* ctx, const uint8_t* data, size_t length)
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    if (m.pendingFill != 0) {
        const size_t take = std::min(length, n - m.pendingFill);
        std::memcpy(m.pending + m.pendingFill, data, take);
        m.pendingFill += take;
        data += take;
        length -= take;
        if (m.pendingFill < n)
            return;
        hashBlock(ctx, m.pending);
        m.pendingFill = 0;
    }
    for (; length >= n; data += n, length -= n)
        hashBlock(ctx, data);
    std::memcpy(m.pending, data, length);
    m.pendingFill = length;
}

void tag(vd_crypt_cipher_ctx* ctx, uint8_t out[16])
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    // The padded rest of the ciphertext must enter the sum before the lengths block.
    flushPending(ctx);
    uint8_t lengths[kVdCryptMaxBlock];
    const uint64_t aadBits = m.aadLength * 8;
    const uint64_t textBits = m.textLength * 8;
    if (n == 8) {
        // Two 4-byte big-endian fields: 20 bytes of associated data are 160 bits, written 00 00 00
        // A0.
        for (int i = 0; i < 4; ++i) {
            lengths[i] = uint8_t(aadBits >> (24 - 8 * i));
            lengths[4 + i] = uint8_t(textBits >> (24 - 8 * i));
        }
    } else {
        bigendian::store64(lengths, aadBits);
        bigendian::store64(lengths + 8, textBits);
    }
    hashBlock(ctx, lengths);
    uint8_t sum[kVdCryptMaxBlock];
    if (n == 8) {
        bigendian::store64(sum, m.sum[1]);
    } else {
        bigendian::store64(sum, m.sum[0]);
        bigendian::store64(sum + 8, m.sum[1]);
    }
    // Writes one block, so with n = 8 only the first 8 bytes of out are set.
    ctx->ops->encrypt(ctx->keyState, sum, out);
    wipe(sum, sizeof sum);
}

} // namespace vdgost::mgm
