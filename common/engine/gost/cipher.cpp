/*
 * Gives the GOST block ciphers one context type, with creation, copying, keying, single-block
 * calls and the two re-keying transforms. A table of operations chosen by type hides each cipher's
 * byte order and key state from the callers. A context is created first, then keyed, then used;
 * each re-keying derives the next key under the current one and goes back through the same
 * key-setting path. That path feeds the masked key states with random bytes from a reserve in the
 * context, which the handle's generator refills.
 */
#include "cipher_ctx.h"

#include "block_batch.h"
#include "bytes.h"
#include "drbg.h"
#include "fork_watch.h"
#include "gost89.h"
#include "handle.h"
#include "kuznyechik.h"

namespace {

using namespace vdgost;

// RFC 4357 section 2.3.2.
constexpr uint8_t kMeshingConstant[32] = {
    0x69, 0x00, 0x72, 0x22, 0x64, 0xC9, 0x04, 0x23, 0x8D, 0x3A, 0xDB, 0x96, 0x46, 0xE9, 0x2A, 0xC4,
    0x18, 0xFE, 0xAC, 0x94, 0x00, 0xED, 0x07, 0x12, 0xC0, 0x86, 0xDC, 0xC2, 0xEF, 0x4C, 0xA9, 0x2B};

// The bytes 0x80 to 0x9F in order, 32 in all, so that their encryption has exactly the length of a
// new key.
constexpr uint8_t kAcpkmConstant[32] = {
    0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F};

// GOST 28147-89: little-endian key words and block halves.
void gost89SetKey(void* state, const uint8_t key[32], const uint8_t* random, unsigned schedules)
{
    uint32_t words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = loadLe32(key + 4 * i);
    gost89::setMaskedKey(static_cast<gost89::MaskedKey*>(state), words, random, schedules);
    // The words are the unmasked key, so they must not stay on the stack.
    wipe(words, sizeof words);
}

void gost89Encrypt(const void* state, const uint8_t* in, uint8_t* out)
{
    uint32_t n1 = loadLe32(in);
    uint32_t n2 = loadLe32(in + 4);
    gost89::encryptMasked(static_cast<const gost89::MaskedKey*>(state), n1, n2);
    storeLe32(out, n1);
    storeLe32(out + 4, n2);
}

void gost89Decrypt(const void* state, const uint8_t* in, uint8_t* out)
{
    uint32_t n1 = loadLe32(in);
    uint32_t n2 = loadLe32(in + 4);
    gost89::decryptMasked(static_cast<const gost89::MaskedKey*>(state), n1, n2);
    storeLe32(out, n1);
    storeLe32(out + 4, n2);
}

// Magma: big-endian key words; the block is a big-endian 64-bit value whose
// low half enters the first round.
void magmaSetKey(void* state, const uint8_t key[32], const uint8_t* random, unsigned schedules)
{
    uint32_t words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = loadBe32(key + 4 * i);
    gost89::setMaskedKey(static_cast<gost89::MaskedKey*>(state), words, random, schedules);
    wipe(words, sizeof words);
}

void magmaEncrypt(const void* state, const uint8_t* in, uint8_t* out)
{
    // The last four bytes are the low half: for the block 00 01 02 03 04 05 06 07, n1 is
    // 0x04050607 and n2 is 0x00010203. The stores below mirror this.
    uint32_t n1 = loadBe32(in + 4);
    uint32_t n2 = loadBe32(in);
    gost89::encryptMasked(static_cast<const gost89::MaskedKey*>(state), n1, n2);
    storeBe32(out, n2);
    storeBe32(out + 4, n1);
}

void magmaDecrypt(const void* state, const uint8_t* in, uint8_t* out)
{
    uint32_t n1 = loadBe32(in + 4);
    uint32_t n2 = loadBe32(in);
    gost89::decryptMasked(static_cast<const gost89::MaskedKey*>(state), n1, n2);
    storeBe32(out, n2);
    storeBe32(out + 4, n1);
}

void gost89Wipe(void* state)
{
    gost89::wipeMaskedKey(static_cast<gost89::MaskedKey*>(state));
}

// Kuznyechik has one schedule for both directions.
void kuznyechikSetKey(void* state, const uint8_t key[32], const uint8_t* random, unsigned)
{
    kuznyechik::setMaskedKey(static_cast<kuznyechik::MaskedKey*>(state), key, random);
}

void kuznyechikEncrypt(const void* state, const uint8_t* in, uint8_t* out)
{
    kuznyechik::encryptMasked(static_cast<const kuznyechik::MaskedKey*>(state), in, out);
}

void kuznyechikDecrypt(const void* state, const uint8_t* in, uint8_t* out)
{
    kuznyechik::decryptMasked(static_cast<const kuznyechik::MaskedKey*>(state), in, out);
}

void kuznyechikWipe(void* state)
{
    wipe(state, sizeof(kuznyechik::MaskedKey));
}

// The sizes come first because generic code relies on them: the state size for allocating and
// copying, the random size for cutting the reserve into portions.
constexpr vd_crypt_block_ops kGost89Ops = {sizeof(gost89::MaskedKey), gost89::kMaskedRandomSize,
                                           gost89SetKey, gost89Encrypt, gost89Decrypt, gost89Wipe};
constexpr vd_crypt_block_ops kMagmaOps = {sizeof(gost89::MaskedKey), gost89::kMaskedRandomSize,
                                          magmaSetKey, magmaEncrypt, magmaDecrypt, gost89Wipe};
constexpr vd_crypt_block_ops kKuznyechikOps = {sizeof(kuznyechik::MaskedKey), kuznyechik::kMaskedRandomSize,
                                               kuznyechikSetKey, kuznyechikEncrypt, kuznyechikDecrypt,
                                               kuznyechikWipe};

// Null means that the type is not one of the 64-bit ciphers, which opsOf and vd_crypt_cipher_new
// both use as a test.
const gost89::SboxSet* sboxOf(int type)
{
    switch (type) {
    case VD_CRYPT_GOST89_Z:
    case VD_CRYPT_MAGMA:
        return &gost89::kSboxTc26Z;
    case VD_CRYPT_GOST89_CRYPTOPRO_A:
        return &gost89::kSboxCryptoProA;
    case VD_CRYPT_GOST89_CRYPTOPRO_B:
        return &gost89::kSboxCryptoProB;
    case VD_CRYPT_GOST89_CRYPTOPRO_C:
        return &gost89::kSboxCryptoProC;
    case VD_CRYPT_GOST89_CRYPTOPRO_D:
        return &gost89::kSboxCryptoProD;
    default:
        return nullptr;
    }
}

const vd_crypt_block_ops* opsOf(int type)
{
    if (type == VD_CRYPT_KUZNYECHIK)
        return &kKuznyechikOps;
    // Magma has to be tested before the S-box check, because sboxOf knows it too and it would get
    // the little-endian operations.
    if (type == VD_CRYPT_MAGMA)
        return &kMagmaOps;
    if (sboxOf(type) != nullptr)
        return &kGost89Ops;
    return nullptr;
}

void releaseContext(vd_crypt_cipher_ctx* ctx)
{
    if (ctx == nullptr)
        return;
    // The handle is read out first, as it is still needed to release the context that holds it.
    // The inner context goes the same way by recursion.
    const vd_crypt_ctx* handle = ctx->handle;
    releaseContext(ctx->inner);
    wipe(ctx->reserve, sizeof ctx->reserve);
    release(handle, ctx->keyState);
    release(handle, ctx);
}

// A copy of the context, its key state and its inner context.
vd_crypt_cipher_ctx* copyContext(const vd_crypt_cipher_ctx* source)
{
    const vd_crypt_ctx* handle = source->handle;
    auto* copy = allocateObject<vd_crypt_cipher_ctx>(handle);
    if (copy == nullptr)
        return nullptr;
    *copy = *source;
    // The structure copy brought over the source's pointers. They are cleared before anything can
    // fail, or releaseContext would free memory the source still owns.
    copy->keyState = nullptr;
    copy->inner = nullptr;
    copy->keyState = allocate(handle, source->ops->keyStateSize);
    if (copy->keyState == nullptr) {
        releaseContext(copy);
        return nullptr;
    }
    // The key state is copied as it stands, masks included, so both contexts hold the same masked
    // key until one of them is keyed again.
    std::memcpy(copy->keyState, source->keyState, source->ops->keyStateSize);
    // The copy draws its own masks: the source's reserve stays the source's.
    wipe(copy->reserve, sizeof copy->reserve);
    // With nothing left in the reserve, the copy's next refresh has to go to the generator.
    copy->reserveLeft = 0;
    if (source->inner != nullptr) {
        copy->inner = copyContext(source->inner);
        if (copy->inner == nullptr) {
            releaseContext(copy);
            return nullptr;
        }
    }
    return copy;
}

// Block by block, as the re-keying transforms prescribe; the blocks are
// independent, so the 64-bit ciphers take all four at once.
void transformConstant(const vd_crypt_cipher_ctx* ctx, const uint8_t constant[32], uint8_t out[32], bool decrypt)
{
    // Four blocks for the 8-byte ciphers, two for Kuznyechik with its 16-byte blocks.
    const size_t blocks = 32 / ctx->blockSize;
    if (decrypt)
        decryptBlocks(ctx, constant, out, blocks);
    else
        encryptBlocks(ctx, constant, out, blocks);
}

// Replaces the key by the constant transformed under the current key. The result is built in a
// local buffer because the old key must stay in place until all 32 bytes are made.
int changeKey(vd_crypt_cipher_ctx* ctx, const uint8_t constant[32], bool decrypt)
{
    uint8_t newKey[32];
    transformConstant(ctx, constant, newKey, decrypt);
    // The new key serves the same operation: the same schedules.
    const int status = vd_crypt_cipher_set_key_for(ctx, newKey, ctx->schedules);
    wipe(newKey, sizeof newKey);
    if (status != VD_CRYPT_OK)
        return status;
    // Counted only after success, and after the key was set: the change made at count 0 draws
    // fresh random bytes, the next seven, at counts 1 to 7, draw none, and the one at count 8
    // draws again.
    ++ctx->keyChanges;
    return VD_CRYPT_OK;
}

} // namespace

extern "C" {

int vd_crypt_cipher_new(vd_crypt_ctx* handle, int type, vd_crypt_cipher_ctx** out)
{
    if (handle == nullptr || out == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    // Setting a key draws masks from the handle's generator, so a handle without one is refused
    // here already.
    if (!handle->hasDrbg)
        return VD_CRYPT_RNG_NOT_INITIALIZED;
    const vd_crypt_block_ops* ops = opsOf(type);
    if (ops == nullptr)
        return VD_CRYPT_BAD_ALG;
    auto* ctx = allocateObject<vd_crypt_cipher_ctx>(handle);
    if (ctx == nullptr)
        return VD_CRYPT_NO_MEMORY;
    ctx->handle = handle;
    ctx->type = type;
    ctx->ops = ops;
    ctx->blockSize = type == VD_CRYPT_KUZNYECHIK ? kuznyechik::kBlockSize : gost89::kBlockSize;
    ctx->schedules = gost89::kAllSchedules;
    ctx->keyState = allocate(handle, ops->keyStateSize);
    if (ctx->keyState == nullptr) {
        releaseContext(ctx);
        return VD_CRYPT_NO_MEMORY;
    }
    // The S-box is expanded once per context, since the setKey operation is given no type to
    // choose it by. Kuznyechik has no entry in sboxOf and skips this.
    if (const gost89::SboxSet* sbox = sboxOf(type))
        gost89::expandSbox(*sbox, &static_cast<gost89::MaskedKey*>(ctx->keyState)->sbox);
    *out = ctx;
    return VD_CRYPT_OK;
}

int vd_crypt_cipher_dup(const vd_crypt_cipher_ctx* source, vd_crypt_cipher_ctx** destination)
{
    // *destination is read here, so the caller must have set it, for example to null. A context it
    // already points to is replaced without being released.
    if (source == nullptr || destination == nullptr || *destination == source)
        return VD_CRYPT_INVALID_ARGUMENT;
    vd_crypt_cipher_ctx* copy = copyContext(source);
    if (copy == nullptr)
        return VD_CRYPT_NO_MEMORY;
    *destination = copy;
    return VD_CRYPT_OK;
}

void vd_crypt_cipher_free(vd_crypt_cipher_ctx* ctx)
{
    releaseContext(ctx);
}

int vd_crypt_cipher_type(const vd_crypt_cipher_ctx* ctx)
{
    return ctx == nullptr ? 0 : ctx->type;
}

} // extern "C"

int vd_crypt_cipher_set_key(vd_crypt_cipher_ctx* ctx, const uint8_t key[32])
{
    // The direction is not known here, so every schedule is prepared; callers that know it use
    // vd_crypt_cipher_set_key_for.
    return vd_crypt_cipher_set_key_for(ctx, key, gost89::kAllSchedules);
}

int vd_crypt_cipher_set_key_for(vd_crypt_cipher_ctx* ctx, const uint8_t key[32], unsigned schedules)
{
    // A full reserve holds at least eight refreshes of a 64-bit cipher or two of Kuznyechik, so
    // one generator call serves several keys and the fill below is never zero.
    static_assert(kVdCryptReserveSize >= 8 * gost89::kMaskedRandomSize);
    static_assert(kVdCryptReserveSize >= 2 * kuznyechik::kMaskedRandomSize);
    const size_t size = ctx->ops->randomSize;
    uint8_t* fresh = nullptr;
    // Only key-change counts divisible by eight bring new random bytes; at the others setKey
    // receives null instead.
    if (ctx->keyChanges % 8 == 0) {
        // The generator's fixed cost per call (its update re-keys it, over
        // tables a 64-bit cipher's run has left cold) is shared by the
        // refreshes one call fills.
        const uint64_t generation = processGeneration();
        // The generation test drops a reserve filled before a fork, as parent and child would
        // otherwise draw the same masks from it.
        if (ctx->reserveLeft < size || ctx->reserveGeneration != generation) {
            // Rounded down to whole portions: were the reserve 400 bytes and a portion 48, the
            // fill would be 384, or eight portions.
            const size_t fill = sizeof ctx->reserve / size * size;
            const int status = vd_crypt_drbg_generate(ctx->handle, ctx->reserve, fill);
            // A generator failure returns before the key state is touched, so the previous key and
            // its schedules stay in force.
            if (status != VD_CRYPT_OK)
                return status;
            ctx->reserveLeft = fill;
            ctx->reserveGeneration = generation;
        }
        // Portions are taken from the end, so reserveLeft is both the number of bytes left and the
        // offset of the next portion. With 96 bytes and portions of 32, the offsets are 64, 32 and
        // 0.
        ctx->reserveLeft -= size;
        fresh = ctx->reserve + ctx->reserveLeft;
    }
    ctx->schedules = schedules;
    ctx->ops->setKey(ctx->keyState, key, fresh, schedules);
    if (fresh != nullptr)
        wipe(fresh, size);
    return VD_CRYPT_OK;
}

void vd_crypt_cipher_encrypt_block(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out)
{
    ctx->ops->encrypt(ctx->keyState, in, out);
}

void vd_crypt_cipher_decrypt_block(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out)
{
    ctx->ops->decrypt(ctx->keyState, in, out);
}

void vd_crypt_cipher_wipe_key(vd_crypt_cipher_ctx* ctx)
{
    ctx->ops->wipe(ctx->keyState);
    wipe(ctx->reserve, sizeof ctx->reserve);
    // The reserve is now all zeros, and a count left above zero would hand those out as random
    // masks.
    ctx->reserveLeft = 0;
}

// Works on the block in place. The key state is read as gost89::MaskedKey and the halves as
// little-endian, so the context must be of a GOST 28147-89 type.
void vd_crypt_cipher_mac_rounds(const vd_crypt_cipher_ctx* ctx, uint8_t block[8])
{
    uint32_t n1 = loadLe32(block);
    uint32_t n2 = loadLe32(block + 4);
    gost89::macRoundsMasked(static_cast<const gost89::MaskedKey*>(ctx->keyState), n1, n2);
    storeLe32(block, n1);
    storeLe32(block + 4, n2);
}

int vd_crypt_cipher_mesh_cryptopro(vd_crypt_cipher_ctx* ctx, uint8_t* register8)
{
    // The new key is the constant decrypted under the old one.
    const int status = changeKey(ctx, kMeshingConstant, true);
    if (status != VD_CRYPT_OK)
        return status;
    // The register is encrypted under the new key, so this must follow the key change. Callers
    // without a register pass null, and a failed change leaves the register as it was.
    if (register8 != nullptr)
        ctx->ops->encrypt(ctx->keyState, register8, register8);
    return VD_CRYPT_OK;
}

int vd_crypt_cipher_acpkm(vd_crypt_cipher_ctx* ctx)
{
    // Unlike the meshing above, this encrypts its constant, and no chaining register is involved.
    return changeKey(ctx, kAcpkmConstant, false);
}
