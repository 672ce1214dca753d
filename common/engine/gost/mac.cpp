// The GOST 28147-89 MAC, OMAC (GOST R 34.13-2015 section 5.6) and
// OMAC-ACPKM (R 1323565.1.017-2018), on a cipher context whose register
// holds the chaining value.
#include "block_batch.h"
#include "bytes.h"
#include "gost89_masked_rounds.h"
#include "modes_internal.h"
#include "vd_crypt_mac.h"
#include "vd_crypt_modes.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace vdgost;

// Default section lengths in bytes, that is, how much data one key covers before changeKey runs.
// vd_crypt_mac_init picks one by cipher type, and a nonzero section_size can replace it.
constexpr size_t kGost89Section = 1024;
constexpr size_t kKuznyechikSection = 4096;
constexpr size_t kKeySize = 32;

bool isGost89(const vd_crypt_cipher_ctx* ctx)
{
    return vd_crypt_cipher_family(ctx->type) == VD_CRYPT_FAMILY_GOST89;
}

// OMAC-ACPKM: the next 32 + n bytes of the master's keystream are the new
// MAC key and the new first subkey.
int masterStep(vd_crypt_cipher_ctx* ctx)
{
    // The inner context runs CTR over a zero buffer, so the output is the bare keystream: 40 bytes
    // for an 8-byte block, 48 for a 16-byte one. It keeps its position between calls, so
    // successive calls draw successive keys.
    const size_t n = ctx->blockSize;
    uint8_t material[kKeySize + kVdCryptMaxBlock] = {};
    int status = vd_crypt_encrypt_update_inplace(ctx->inner, material, kKeySize + n);
    if (status == VD_CRYPT_OK)
        status = vd_crypt_cipher_set_key_for(ctx, material, gost89::kEncryptSchedule);
    // The new subkey and the count are taken over only once the key is installed, so k1 does not
    // run ahead of the key it belongs to.
    if (status == VD_CRYPT_OK) {
        ++ctx->keyChanges;
        std::memcpy(ctx->mode.k1, material + kKeySize, n);
    }
    // Wiped on the failure path as well, since the buffer may already hold key bytes.
    wipe(material, sizeof material);
    return status;
}

int startMaster(vd_crypt_cipher_ctx* ctx, const unsigned char* key, uint64_t masterSection)
{
    // The inner context is created on first use and kept, so a later init of the same context
    // reuses it.
    if (ctx->inner == nullptr) {
        const int status = vd_crypt_cipher_new(ctx->handle, ctx->type, &ctx->inner);
        if (status != VD_CRYPT_OK)
            return status;
    }
    // The CTR start value is half a block of 0xFF bytes: 4 bytes for Magma, 8 for Kuznyechik.
    uint8_t iv[kVdCryptMaxBlock / 2];
    std::memset(iv, 0xFF, sizeof iv);
    vd_crypt_cipher_params params{};
    params.mode = VD_CRYPT_MODE_CTR;
    params.meshing = VD_CRYPT_MESH_ACPKM;
    params.section_size = masterSection;
    params.iv = iv;
    params.iv_len = ctx->blockSize / 2;
    // The caller's key goes to the inner context alone. The key that processes the message is the
    // first one drawn by masterStep.
    const int status = vd_crypt_encrypt_init(ctx->inner, key, kKeySize, &params);
    return status != VD_CRYPT_OK ? status : masterStep(ctx);
}

// Called when a section is full. It leaves sectionUsed alone, so the caller must set it to zero
// after success.
int changeKey(vd_crypt_cipher_ctx* ctx)
{
    if (ctx->mode.rekey == VD_CRYPT_REKEY_MASTER)
        return masterStep(ctx);
    // A MAC carries no register through CryptoPro key meshing.
    return vd_crypt_cipher_mesh_cryptopro(ctx, nullptr);
}

int processBlock(vd_crypt_cipher_ctx* ctx, const uint8_t* block)
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    for (size_t i = 0; i < n; ++i)
        ctx->reg[i] ^= block[i];
    // The key changes when a further block arrives, not when the section fills up. With 1024-byte
    // sections and 8-byte blocks, blocks 1 to 128 use the first key and block 129 triggers the
    // change. processBlocks makes the same test, so the result does not depend on how the caller
    // splits the data.
    if (m.rekey != VD_CRYPT_REKEY_NONE && m.sectionUsed == m.sectionLength) {
        const int status = changeKey(ctx);
        if (status != VD_CRYPT_OK)
            return status;
        m.sectionUsed = 0;
    }
    m.sectionUsed += n;
    if (isGost89(ctx)) {
        vd_crypt_cipher_mac_rounds(ctx, ctx->reg);
        // Tells finishGost89 that the message already had a block before the held-back one.
        ctx->macBlockDone = true;
    } else {
        ctx->ops->encrypt(ctx->keyState, ctx->reg, ctx->reg);
    }
    return VD_CRYPT_OK;
}

// The 64-bit chain of one family in registers, the rounds inline: sixteen
// MAC rounds for GOST 28147-89, the block cipher for Magma's OMAC.
template <int Family>
void chainRun(const gost89::MaskedKey* key, uint8_t* reg, const uint8_t* data, size_t count)
{
    // The chain is loaded once and stored once, so reg is stale while the loop runs and a key
    // change must fall between two calls.
    Halves chain = loadHalves(Family, reg);
    for (size_t b = 0; b < count; ++b, data += 8) {
        const Halves block = loadHalves(Family, data);
        chain.n1 ^= block.n1;
        chain.n2 ^= block.n2;
        if constexpr (Family == VD_CRYPT_FAMILY_GOST89)
            gost89::macRoundsMaskedInline(key, chain.n1, chain.n2);
        else
            gost89::encryptMaskedInline(key, chain.n1, chain.n2);
    }
    storeHalves(Family, chain, reg);
}

// Whole blocks straight from the caller's data: runs between key changes
// keep the chaining value in registers.
int processBlocks(vd_crypt_cipher_ctx* ctx, const uint8_t* data, size_t count)
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    while (count > 0) {
        size_t run = count;
        if (m.rekey != VD_CRYPT_REKEY_NONE) {
            if (m.sectionUsed == m.sectionLength) {
                const int status = changeKey(ctx);
                if (status != VD_CRYPT_OK)
                    return status;
                m.sectionUsed = 0;
            }
            // The run stops at the section's end. With a 1024-byte section, 1000 bytes used and
            // 8-byte blocks, at most 3 more blocks go under the current key, and the next pass
            // changes it.
            run = size_t(std::min<uint64_t>(count, (m.sectionLength - m.sectionUsed) / n));
        }
        if (n == 8) {
            const auto* key = static_cast<const gost89::MaskedKey*>(ctx->keyState);
            if (isGost89(ctx)) {
                chainRun<VD_CRYPT_FAMILY_GOST89>(key, ctx->reg, data, run);
                ctx->macBlockDone = true;
            } else {
                chainRun<VD_CRYPT_FAMILY_MAGMA>(key, ctx->reg, data, run);
            }
            data += run * n;
        } else {
            for (size_t b = 0; b < run; ++b, data += n) {
                // The XOR goes through memcpy in 8-byte words because the caller's data may have
                // any alignment.
                for (size_t i = 0; i < n; i += 8) {
                    uint64_t chain;
                    uint64_t block;
                    std::memcpy(&chain, ctx->reg + i, 8);
                    std::memcpy(&block, data + i, 8);
                    chain ^= block;
                    std::memcpy(ctx->reg + i, &chain, 8);
                }
                ctx->ops->encrypt(ctx->keyState, ctx->reg, ctx->reg);
            }
        }
        m.sectionUsed += run * n;
        count -= run;
    }
    return VD_CRYPT_OK;
}

// Left shift by one bit of the big-endian block, reduced by the
// polynomial's constant when a bit falls out.
void doubleSubkey(const uint8_t* in, uint8_t* out, size_t n)
{
    // The top bit is read before the loop because finishOmac passes the same buffer as in and out.
    // The loop then reads in[i + 1] before that byte is overwritten.
    const uint8_t carry = in[0] >> 7;
    for (size_t i = 0; i + 1 < n; ++i)
        out[i] = uint8_t(in[i] << 1 | in[i + 1] >> 7);
    out[n - 1] = uint8_t(in[n - 1] << 1);
    // 0 - carry is all ones or zero, so the constant is applied without a branch on a secret bit.
    // For n = 8, the input 80 00 .. 00 has carry 1 and gives 00 .. 00 1B.
    out[n - 1] ^= uint8_t((0 - carry) & (n == 8 ? 0x1B : 0x87));
}

int finishGost89(vd_crypt_cipher_ctx* ctx)
{
    vd_crypt_mode_state& m = ctx->mode;
    // A full last block has nothing to pad. For an empty message lastFill is 0 and the whole block
    // becomes zero.
    std::memset(m.last + m.lastFill, 0, ctx->blockSize - m.lastFill);
    // A message of at most one block takes a zero block after it.
    if (!ctx->macBlockDone) {
        const int status = processBlock(ctx, m.last);
        if (status != VD_CRYPT_OK)
            return status;
        // The padded message block is now in the chain, and the cleared buffer serves as the extra
        // zero block. A 5-byte message thus takes two blocks: its bytes with three zeros, then
        // eight zeros.
        std::memset(m.last, 0, sizeof m.last);
    }
    return processBlock(ctx, m.last);
}

int finishOmac(vd_crypt_cipher_ctx* ctx)
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    // The update holds back 1 to n bytes, so lastFill is 0 here only for an empty message, which
    // becomes the block 80 00 .. 00.
    const bool padded = m.lastFill < n;
    if (padded) {
        std::memset(m.last + m.lastFill, 0, n - m.lastFill);
        m.last[m.lastFill] = 0x80;
    }
    uint8_t subkey[kVdCryptMaxBlock] = {};
    if (m.rekey == VD_CRYPT_REKEY_MASTER) {
        // A due key change must happen before k1 is copied, because masterStep replaces the key
        // and the subkey together. Left to processBlock, it would come after the old subkey had
        // been mixed in. With sectionUsed back at zero, processBlock does not change the key a
        // second time.
        if (m.sectionUsed == m.sectionLength) {
            const int status = masterStep(ctx);
            if (status != VD_CRYPT_OK)
                return status;
            m.sectionUsed = 0;
        }
        std::memcpy(subkey, m.k1, n);
    } else {
        // Without a master key the first subkey is the encrypted zero block, doubled once.
        uint8_t r[kVdCryptMaxBlock] = {};
        ctx->ops->encrypt(ctx->keyState, r, r);
        doubleSubkey(r, subkey, n);
        wipe(r, sizeof r);
    }
    // A padded block takes the second subkey, the first one doubled. This keeps a short message
    // apart from the full block that equals its padded form.
    if (padded)
        doubleSubkey(subkey, subkey, n);
    for (size_t i = 0; i < n; ++i)
        m.last[i] ^= subkey[i];
    wipe(subkey, sizeof subkey);
    return processBlock(ctx, m.last);
}

} // namespace

extern "C" {

// Starts a MAC under a 32-byte key. The context becomes usable only at the last step, so after a
// failure past the argument check, update and final answer VD_CRYPT_NOT_INITIALIZED.
int vd_crypt_mac_init(vd_crypt_cipher_ctx* ctx, const unsigned char* key, size_t key_length,
                      const vd_crypt_mac_params* params)
{
    if (ctx == nullptr || key == nullptr || params == nullptr || key_length != kKeySize)
        return VD_CRYPT_INVALID_ARGUMENT;
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    ctx->state = VD_CRYPT_STATE_IDLE;
    // Clears what an earlier operation left. OMAC relies on the zero register as its first
    // chaining value.
    wipe(ctx->reg, sizeof ctx->reg);
    wipeObject(m);
    ctx->keyChanges = 0;
    ctx->macBlockDone = false;
    m.sectionLength = ctx->type == VD_CRYPT_KUZNYECHIK ? kKuznyechikSection : kGost89Section;
    m.rekey = isGost89(ctx) ? VD_CRYPT_REKEY_CRYPTOPRO : VD_CRYPT_REKEY_NONE;
    const int32_t meshing = params->meshing;
    // A value outside the cipher meshing range is accepted only if it selects OMAC-ACPKM, which
    // needs a cipher other than GOST 28147-89.
    if (meshing < VD_CRYPT_MESH_DEFAULT || meshing > VD_CRYPT_MESH_NONE) {
        if (meshing != VD_CRYPT_MAC_ACPKM || isGost89(ctx))
            return VD_CRYPT_INVALID_ARGUMENT;
        // One masterStep draws n + 32 bytes, so the master section must be a multiple of 40 for
        // Magma or 48 for Kuznyechik. The data section must be whole blocks because its end is
        // found by an equality test. Zero passes and keeps the default length.
        if (params->master_section_size == 0 || params->master_section_size % (n + kKeySize) != 0 ||
            params->section_size % n != 0)
            return VD_CRYPT_INVALID_ARGUMENT;
        const int status = startMaster(ctx, key, params->master_section_size);
        if (status != VD_CRYPT_OK) {
            vd_crypt_cipher_reset(ctx);
            return status;
        }
        m.rekey = VD_CRYPT_REKEY_MASTER;
    } else {
        if (isGost89(ctx)) {
            if (meshing == VD_CRYPT_MESH_DEFAULT && params->section_size != 0 &&
                params->section_size != kGost89Section)
                return VD_CRYPT_INVALID_ARGUMENT;
            // The initial value is optional: 8 bytes with a pointer, or length 0 without one. It
            // becomes the first chaining value.
            if (params->iv != nullptr ? params->iv_len != 8 : params->iv_len != 0)
                return VD_CRYPT_INVALID_ARGUMENT;
            if (params->iv != nullptr)
                std::memcpy(ctx->reg, params->iv, 8);
        }
        // The GOST 28147-89 MAC runs its sixteen rounds and decrypts the
        // meshing constant; OMAC encrypts.
        unsigned schedules = gost89::kEncryptSchedule;
        if (isGost89(ctx))
            schedules = gost89::kMacSchedule | (meshing == VD_CRYPT_MESH_NONE ? 0 : gost89::kDecryptSchedule);
        const int status = vd_crypt_cipher_set_key_for(ctx, key, schedules);
        if (status != VD_CRYPT_OK)
            return status;
    }
    // For plain OMAC rekey is already VD_CRYPT_REKEY_NONE, so a section length stored here has no
    // effect on it.
    if (meshing == VD_CRYPT_MESH_NONE)
        m.rekey = VD_CRYPT_REKEY_NONE;
    else if (params->section_size != 0)
        m.sectionLength = params->section_size;
    ctx->state = VD_CRYPT_STATE_MAC;
    return VD_CRYPT_OK;
}

int vd_crypt_mac_update(vd_crypt_cipher_ctx* ctx, const unsigned char* data, size_t length)
{
    if (ctx == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    // An empty update succeeds before the data pointer and the state are looked at.
    if (length == 0)
        return VD_CRYPT_OK;
    if (data == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (ctx->state != VD_CRYPT_STATE_MAC)
        return VD_CRYPT_NOT_INITIALIZED;
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    // The last 1 to n bytes of the message always wait in the buffer: the
    // final treats the last block apart.
    if (m.lastFill == n) {
        // More data has arrived, so the full held-back block is not the last one and can be
        // processed.
        const int status = processBlock(ctx, m.last);
        if (status != VD_CRYPT_OK)
            return status;
        m.lastFill = 0;
    }
    const size_t take = std::min(length, n - m.lastFill);
    std::memcpy(m.last + m.lastFill, data, take);
    m.lastFill += take;
    data += take;
    length -= take;
    if (length == 0)
        return VD_CRYPT_OK;
    // Data remains after the copy, so the buffer is full and not the last block. With n = 8, 3
    // bytes held and 21 new ones, 5 fill the buffer and 16 remain. One block is processed directly
    // and 8 bytes wait.
    int status = processBlock(ctx, m.last);
    // Whole blocks, holding back the last 1 to n bytes.
    const size_t blocks = (length - 1) / n;
    if (status == VD_CRYPT_OK)
        status = processBlocks(ctx, data, blocks);
    if (status != VD_CRYPT_OK)
        return status;
    data += blocks * n;
    length -= blocks * n;
    std::memcpy(m.last, data, length);
    m.lastFill = length;
    return VD_CRYPT_OK;
}

int vd_crypt_mac_final(vd_crypt_cipher_ctx* ctx, unsigned char* output, size_t* length)
{
    if (ctx == nullptr || length == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (ctx->state != VD_CRYPT_STATE_MAC)
        return VD_CRYPT_NOT_INITIALIZED;
    const size_t n = ctx->blockSize;
    // A size query: it reports the block size and leaves the MAC running.
    if (output == nullptr) {
        *length = n;
        return VD_CRYPT_OK;
    }
    if (*length == 0) {
        *length = n;
        return VD_CRYPT_INVALID_LENGTH;
    }
    // A shorter output buffer gets the leading bytes of the MAC, and a longer one is filled only
    // up to one block.
    const size_t size = std::min(*length, n);
    const int status = isGost89(ctx) ? finishGost89(ctx) : finishOmac(ctx);
    if (status != VD_CRYPT_OK)
        return status;
    std::memcpy(output, ctx->reg, size);
    *length = size;
    // Ends the operation, so a second final is refused until the next init.
    ctx->state = VD_CRYPT_STATE_IDLE;
    return VD_CRYPT_OK;
}

} // extern "C"
