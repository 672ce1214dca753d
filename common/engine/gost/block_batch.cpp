/*
 * Runs a count of independent blocks through a context's keyed cipher, taking them in batches
 * while enough remain and one by one for the rest. Both public functions lead to run, which picks
 * the key state's real type and the batch routine by cipher family. Nothing is chained or kept
 * between calls, so a chaining mode has to do its own XORs around them.
 */
#include "block_batch.h"

#include "bytes.h"
#include "gost89.h"
#include "kuznyechik_batch.h"

namespace vdgost {

namespace {

void load4(int family, const uint8_t* in, uint32_t n1[4], uint32_t n2[4])
{
    // All four blocks are read into halves before store4 writes, which is what lets in equal out.
    for (int lane = 0; lane < 4; ++lane) {
        const Halves h = loadHalves(family, in + 8 * lane);
        n1[lane] = h.n1;
        n2[lane] = h.n2;
    }
}

void store4(int family, const uint32_t n1[4], const uint32_t n2[4], uint8_t* out)
{
    for (int lane = 0; lane < 4; ++lane)
        storeHalves(family, {n1[lane], n2[lane]}, out + 8 * lane);
}

void run(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t count, bool decrypt)
{
    // GOST 28147-89 and Magma share gost89::MaskedKey and differ here only in how load4 and store4
    // order the bytes.
    const int family = vd_crypt_cipher_family(ctx->type);
    if (family != VD_CRYPT_FAMILY_KUZNYECHIK) {
        const auto* key = static_cast<const gost89::MaskedKey*>(ctx->keyState);
        for (; count >= 4; count -= 4, in += 32, out += 32) {
            uint32_t n1[4];
            uint32_t n2[4];
            load4(family, in, n1, n2);
            if (decrypt)
                gost89::decryptMasked4(key, n1, n2);
            else
                gost89::encryptMasked4(key, n1, n2);
            store4(family, n1, n2, out);
        }
    } else {
        const auto* key = static_cast<const kuznyechik::MaskedKey*>(ctx->keyState);
        constexpr size_t kStride = kuznyechik::kLanes * kuznyechik::kBlockSize;
        for (; count >= kuznyechik::kLanes; count -= kuznyechik::kLanes, in += kStride, out += kStride) {
            if (decrypt)
                kuznyechik::decryptMasked4(key, in, out);
            else
                kuznyechik::encryptMasked4(key, in, out);
        }
    }
    // The remainder goes through the context's own operations: ten 8-byte blocks make two batches
    // of four and leave two for this loop.
    const size_t n = ctx->blockSize;
    for (; count > 0; --count, in += n, out += n) {
        if (decrypt)
            ctx->ops->decrypt(ctx->keyState, in, out);
        else
            ctx->ops->encrypt(ctx->keyState, in, out);
    }
}

} // namespace

void encryptBlocks(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t count)
{
    run(ctx, in, out, count, false);
}

void decryptBlocks(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t count)
{
    run(ctx, in, out, count, true);
}

} // namespace vdgost
