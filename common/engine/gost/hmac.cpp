/*
 * Computes HMAC over the library's digests, using one digest context first for the inner hash and
 * then for the outer one. Init turns the key into a block-sized K0 and absorbs its inner pad,
 * update adds data, and final hashes the outer pad with the inner result. The started flag
 * enforces this order, and each new message needs another init with the key.
 */
#include "bytes.h"
#include "digest_ctx.h"
#include "handle.h"

namespace {

using namespace vdgost;

void releaseHmac(vd_crypt_hmac_ctx* ctx)
{
    if (ctx == nullptr)
        return;
    vd_crypt_digest_free(ctx->digest);
    wipe(ctx->k0, sizeof ctx->k0);
    release(ctx->handle, ctx);
}

void feedPad(vd_crypt_hmac_ctx* ctx, uint8_t pad)
{
    uint8_t block[kVdCryptHmacMaxBlock];
    // A key shorter than the block was padded with zeros, so its tail becomes the bare pad byte:
    // 0x01 gives 0x37 under pad 0x36, and 0x00 gives 0x36.
    for (size_t i = 0; i < ctx->blockSize; ++i)
        block[i] = ctx->k0[i] ^ pad;
    vd_crypt_digest_update(ctx->digest, block, ctx->blockSize);
    wipe(block, sizeof block);
}

} // namespace

extern "C" {

int vd_crypt_hmac_new(vd_crypt_ctx* handle, int type, vd_crypt_hmac_ctx** out)
{
    if (handle == nullptr || out == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (vd_crypt_digest_ops_of(type) == nullptr)
        return VD_CRYPT_BAD_ALG;
    auto* ctx = allocateObject<vd_crypt_hmac_ctx>(handle);
    if (ctx == nullptr)
        return VD_CRYPT_NO_MEMORY;
    ctx->handle = handle;
    ctx->blockSize = type == VD_CRYPT_STREEBOG_256 || type == VD_CRYPT_STREEBOG_512 ? 64 : 32;
    const int status = vd_crypt_digest_new(handle, type, &ctx->digest);
    if (status != VD_CRYPT_OK) {
        releaseHmac(ctx);
        return status;
    }
    *out = ctx;
    return VD_CRYPT_OK;
}

int vd_crypt_hmac_dup(const vd_crypt_hmac_ctx* source, vd_crypt_hmac_ctx** destination)
{
    // *destination is read here, so the caller has to initialise it; an object it already points
    // to is not freed.
    if (source == nullptr || destination == nullptr || *destination == source)
        return VD_CRYPT_INVALID_ARGUMENT;
    auto* copy = allocateObject<vd_crypt_hmac_ctx>(source->handle);
    if (copy == nullptr)
        return VD_CRYPT_NO_MEMORY;
    *copy = *source;
    // The struct copy made both contexts share one digest. Without this reset, a failed
    // duplication could free the source's digest through releaseHmac.
    copy->digest = nullptr;
    const int status = vd_crypt_digest_dup(source->digest, &copy->digest);
    if (status != VD_CRYPT_OK) {
        releaseHmac(copy);
        return status;
    }
    *destination = copy;
    return VD_CRYPT_OK;
}

void vd_crypt_hmac_free(vd_crypt_hmac_ctx* ctx)
{
    releaseHmac(ctx);
}

int vd_crypt_hmac_type(const vd_crypt_hmac_ctx* ctx)
{
    return ctx == nullptr ? 0 : ctx->digest->type;
}

int vd_crypt_hmac_init(vd_crypt_hmac_ctx* ctx, const unsigned char* key, size_t key_length)
{
    if (ctx == nullptr || key == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (key_length == 0)
        return VD_CRYPT_INVALID_LENGTH;
    std::memset(ctx->k0, 0, sizeof ctx->k0);
    // Only a key longer than the block is hashed. A 40-byte key is copied as is for Streebog with
    // its 64-byte block, but hashed first where the block is 32 bytes.
    if (key_length > ctx->blockSize) {
        int status = vd_crypt_digest_init(ctx->digest);
        if (status != VD_CRYPT_OK)
            return status;
        vd_crypt_digest_update(ctx->digest, key, key_length);
        size_t length = sizeof ctx->k0;
        status = vd_crypt_digest_final(ctx->digest, ctx->k0, &length);
        if (status != VD_CRYPT_OK)
            return status;
    } else {
        std::memcpy(ctx->k0, key, key_length);
    }
    // Needed after a long key too, since hashing it used up the same context.
    const int status = vd_crypt_digest_init(ctx->digest);
    if (status != VD_CRYPT_OK)
        return status;
    feedPad(ctx, 0x36);
    ctx->started = true;
    return VD_CRYPT_OK;
}

void vd_crypt_hmac_update(vd_crypt_hmac_ctx* ctx, const void* data, size_t length)
{
    if (ctx == nullptr || !ctx->started)
        return;
    vd_crypt_digest_update(ctx->digest, data, length);
}

int vd_crypt_hmac_final(vd_crypt_hmac_ctx* ctx, unsigned char* output, size_t* length)
{
    if (ctx == nullptr || length == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (!ctx->started)
        return VD_CRYPT_NOT_INITIALIZED;
    const size_t size = ctx->digest->length;
    if (output == nullptr) {
        *length = size;
        return VD_CRYPT_OK;
    }
    // Too small a buffer leaves the running hash untouched, so the caller can retry with the size
    // returned.
    if (*length < size) {
        *length = size;
        return VD_CRYPT_INVALID_LENGTH;
    }
    uint8_t inner[64];
    size_t innerLength = sizeof inner;
    int status = vd_crypt_digest_final(ctx->digest, inner, &innerLength);
    if (status == VD_CRYPT_OK)
        status = vd_crypt_digest_init(ctx->digest);
    if (status == VD_CRYPT_OK) {
        feedPad(ctx, 0x5C);
        vd_crypt_digest_update(ctx->digest, inner, size);
        *length = size;
        status = vd_crypt_digest_final(ctx->digest, output, length);
    }
    wipe(inner, sizeof inner);
    // Cleared on failure as well: the inner hash is already finished, so neither update nor final
    // could carry on from here.
    ctx->started = false;
    // No half-made MAC is handed out.
    if (status != VD_CRYPT_OK)
        wipe(output, size);
    return status;
}

} // extern "C"
