// The TLSTREE key tree: three levels of KDF_GOSTR3411_2012_256 over the
// masked sequence number, each level cached until its mask bits change.
#include "big_endian.h"
#include "bytes.h"
#include "handle.h"
#include "vd_crypt_digest.h"
#include "vd_crypt_keytree.h"

#include <cerrno>
#include <cstring>

namespace {

using namespace vdgost;

constexpr size_t kKeySize = 32;
constexpr int kLevels = 3;
constexpr uint32_t kRootSet = 1;
// Set once all three levels belong to the sequence number in last. Until then last and levels mean
// nothing and must not be compared or used.
constexpr uint32_t kCacheValid = 2;

} // namespace

// The state of one tree. root and masks come from set_key; last and levels are the cache that
// derive fills. levels[0] is derived from root, each later level from the one before it, and
// levels[2] is the key handed out. The functions that use this state after creation do so under
// the mutex.
struct vd_crypt_keytree_ctx {
    vd_crypt_ctx* handle;
    vd_crypt_hmac_ctx* hmac; // HMAC-Streebog-256, used under the mutex only
    pthread_mutex_t mutex;
    uint32_t flags;
    uint8_t root[kKeySize];
    uint64_t masks[kLevels];
    uint64_t last;
    uint8_t levels[kLevels][kKeySize];
};

namespace {

int createMutex(pthread_mutex_t* mutex)
{
    const int error = pthread_mutex_init(mutex, nullptr);
    if (error == 0)
        return VD_CRYPT_OK;
    return error == ENOMEM ? VD_CRYPT_NO_MEMORY : VD_CRYPT_INTERNAL;
}

// One run of ones that reaches bit 63.
bool isTopRun(uint64_t mask)
{
    // The complement of a top run is a block of low ones, and adding 1 to that carries into a bit
    // it does not have. For mask 0xFFFFFFFFFFFFFFE0, low is 0x1F and low + 1 is 0x20, which share
    // no bit. All ones also pass, with low = 0; a zero mask is refused separately.
    const uint64_t low = ~mask;
    return mask != 0 && (low & (low + 1)) == 0;
}

// KDF_GOSTR3411_2012_256(key, "levelJ", seed) =
// HMAC(key, 01 || "levelJ" || 00 || seed || 01 00).
int deriveLevel(vd_crypt_keytree_ctx* ctx, int level, const uint8_t* key, uint64_t sequence, uint8_t* out)
{
    // The digit is '1' + level, so levels 0 to 2 are labelled "level1" to "level3". The masked
    // number fills bytes 8 to 15, and the last two bytes are the output length of 256 bits.
    uint8_t data[1 + 6 + 1 + 8 + 2] = {0x01, 'l', 'e', 'v', 'e', 'l', uint8_t('1' + level), 0x00};
    bigendian::store64(data + 8, sequence & ctx->masks[level]);
    data[16] = 0x01;
    data[17] = 0x00;
    int status = vd_crypt_hmac_init(ctx->hmac, key, kKeySize);
    if (status != VD_CRYPT_OK)
        return status;
    vd_crypt_hmac_update(ctx->hmac, data, sizeof data);
    size_t length = kKeySize;
    status = vd_crypt_hmac_final(ctx->hmac, out, &length);
    wipe(data, sizeof data);
    return status;
}

// Does not touch the mutex, so creation can call it before the mutex exists. Once it does exist,
// it has to be destroyed first, as vd_crypt_keytree_free does.
void releaseTree(vd_crypt_keytree_ctx* ctx)
{
    vd_crypt_hmac_free(ctx->hmac);
    release(ctx->handle, ctx);
}

} // namespace

extern "C" {

int vd_crypt_keytree_new(vd_crypt_ctx* handle, vd_crypt_keytree_ctx** out)
{
    if (handle == nullptr || out == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    auto* ctx = allocateObject<vd_crypt_keytree_ctx>(handle);
    if (ctx == nullptr)
        return VD_CRYPT_NO_MEMORY;
    ctx->handle = handle;
    int status = vd_crypt_hmac_new(handle, VD_CRYPT_STREEBOG_256, &ctx->hmac);
    if (status == VD_CRYPT_OK)
        status = createMutex(&ctx->mutex);
    if (status != VD_CRYPT_OK) {
        releaseTree(ctx);
        return status;
    }
    *out = ctx;
    return VD_CRYPT_OK;
}

// Copies key, masks and cache, so the copy goes on without deriving again. It gets an HMAC object
// and a mutex of its own, because each tree uses its HMAC under its own lock. *destination is read
// for the self-copy check and must hold a defined value on entry.
int vd_crypt_keytree_dup(const vd_crypt_keytree_ctx* source, vd_crypt_keytree_ctx** destination)
{
    if (source == nullptr || destination == nullptr || *destination == source)
        return VD_CRYPT_INVALID_ARGUMENT;
    auto* copy = allocateObject<vd_crypt_keytree_ctx>(source->handle);
    if (copy == nullptr)
        return VD_CRYPT_NO_MEMORY;
    copy->handle = source->handle;
    int status = vd_crypt_hmac_new(source->handle, VD_CRYPT_STREEBOG_256, &copy->hmac);
    if (status != VD_CRYPT_OK) {
        releaseTree(copy);
        return status;
    }
    // Locking changes the mutex, not what the tree means.
    auto* lockable = const_cast<vd_crypt_keytree_ctx*>(source);
    if (pthread_mutex_lock(&lockable->mutex) != 0) {
        releaseTree(copy);
        return VD_CRYPT_INTERNAL;
    }
    // The flags, last and levels have to be taken under one lock: a cache from one derivation
    // paired with the number of another would give wrong keys later.
    copy->flags = source->flags;
    std::memcpy(copy->root, source->root, sizeof copy->root);
    std::memcpy(copy->masks, source->masks, sizeof copy->masks);
    copy->last = source->last;
    std::memcpy(copy->levels, source->levels, sizeof copy->levels);
    pthread_mutex_unlock(&lockable->mutex);
    status = createMutex(&copy->mutex);
    if (status != VD_CRYPT_OK) {
        // By now the copy holds the root and the cached keys, so they are wiped before the memory
        // goes back.
        wipe(copy->root, sizeof copy->root);
        wipe(copy->levels, sizeof copy->levels);
        releaseTree(copy);
        return status;
    }
    *destination = copy;
    return VD_CRYPT_OK;
}

void vd_crypt_keytree_free(vd_crypt_keytree_ctx* ctx)
{
    if (ctx == nullptr)
        return;
    pthread_mutex_destroy(&ctx->mutex);
    releaseTree(ctx);
}

int vd_crypt_keytree_set_key(vd_crypt_keytree_ctx* ctx, const unsigned char* key, size_t key_length,
                             const vd_crypt_keytree_masks* masks)
{
    if (ctx == nullptr || key == nullptr || masks == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (key_length != kKeySize)
        return VD_CRYPT_INVALID_LENGTH;
    // Among top runs a larger value means a longer run, so this order makes each mask contain the
    // one before it. Bits that change a level thus change the levels below it too, which derive
    // relies on when it looks for the first level to redo.
    if (!isTopRun(masks->c1) || !isTopRun(masks->c2) || !isTopRun(masks->c3) || masks->c1 > masks->c2 ||
        masks->c2 > masks->c3)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (pthread_mutex_lock(&ctx->mutex) != 0)
        return VD_CRYPT_INTERNAL;
    std::memcpy(ctx->root, key, kKeySize);
    ctx->masks[0] = masks->c1;
    ctx->masks[1] = masks->c2;
    ctx->masks[2] = masks->c3;
    // Assigning rather than adding the flag drops kCacheValid, so the next derivation starts from
    // the new root and not from levels of the old one.
    ctx->flags = kRootSet;
    pthread_mutex_unlock(&ctx->mutex);
    return VD_CRYPT_OK;
}

int vd_crypt_keytree_clear(vd_crypt_keytree_ctx* ctx)
{
    if (ctx == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (pthread_mutex_lock(&ctx->mutex) != 0)
        return VD_CRYPT_INTERNAL;
    wipe(ctx->root, sizeof ctx->root);
    wipe(ctx->levels, sizeof ctx->levels);
    // With kRootSet gone, derive answers VD_CRYPT_NOT_INITIALIZED until set_key is called again.
    ctx->flags = 0;
    pthread_mutex_unlock(&ctx->mutex);
    return VD_CRYPT_OK;
}

int vd_crypt_keytree_derive(vd_crypt_keytree_ctx* ctx, uint64_t sequence, unsigned char* output,
                            size_t output_length)
{
    if (ctx == nullptr || output == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (output_length != kKeySize)
        return VD_CRYPT_INVALID_LENGTH;
    if (pthread_mutex_lock(&ctx->mutex) != 0)
        return VD_CRYPT_INTERNAL;
    if ((ctx->flags & kRootSet) == 0) {
        pthread_mutex_unlock(&ctx->mutex);
        return VD_CRYPT_NOT_INITIALIZED;
    }
    // The first level whose masked bits differ from the last derivation's.
    const uint64_t changed = sequence ^ ctx->last;
    // If masks[2] clears the low five bits, going from 30 to 31 changes no masked bit: first stays
    // 3, the loop does not run and the cached key is returned. Going from 31 to 32 changes bit 5,
    // and at least the last level is derived again.
    int first = kLevels;
    if ((ctx->flags & kCacheValid) == 0 || (changed & ctx->masks[0]) != 0)
        first = 0;
    else if ((changed & ctx->masks[1]) != 0)
        first = 1;
    else if ((changed & ctx->masks[2]) != 0)
        first = 2;
    int status = VD_CRYPT_OK;
    for (int level = first; status == VD_CRYPT_OK && level < kLevels; ++level) {
        // Levels above first are still valid, so the parent is either cached or was written by the
        // previous turn of the loop.
        const uint8_t* parent = level == 0 ? ctx->root : ctx->levels[level - 1];
        status = deriveLevel(ctx, level, parent, sequence, ctx->levels[level]);
    }
    if (status == VD_CRYPT_OK) {
        std::memcpy(output, ctx->levels[kLevels - 1], kKeySize);
        ctx->last = sequence;
        ctx->flags |= kCacheValid;
    } else {
        // A failure midway may leave new upper levels beside old lower ones while last is
        // unchanged, so the whole cache is given up.
        ctx->flags &= ~kCacheValid;
    }
    pthread_mutex_unlock(&ctx->mutex);
    return status;
}

} // extern "C"
