// The data paths of the modes: whole blocks for ECB and CBC, and the
// keystream modes (CNT, CTR, CFB, OFB, MGM) in segments of s bytes that
// may end anywhere inside a call.
#include "big_endian.h"
#include "block_batch.h"
#include "bytes.h"
#include "gost89_masked_rounds.h"
#include "modes_internal.h"

#include <algorithm>
#include <cstring>

namespace vdgost::modes {
namespace {

// GOST 28147-89 counter-mode constants (RFC 5830 section 6).
constexpr uint32_t kCntC1 = 0x01010104;
// Steps the low counter word modulo 2^32, while kCntC1 steps the high word modulo 2^32 - 1.
constexpr uint32_t kCntC2 = 0x01010101;

// n must be a multiple of 8. Both words are loaded before the store, so out may be the same buffer
// as a or b.
inline void xorBlock(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n)
{
    for (size_t i = 0; i < n; i += 8) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        x ^= y;
        std::memcpy(out + i, &x, 8);
    }
}

void encryptBlock(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out)
{
    ctx->ops->encrypt(ctx->keyState, in, out);
}

// The register loses its first `drop` bytes; the freed tail is returned.
uint8_t* shiftRegister(vd_crypt_cipher_ctx* ctx, size_t drop)
{
    // drop must not exceed the register length. With 16 bytes in use and drop = 8, bytes 8..15
    // move to the front and reg + 8 is returned. The tail still holds old bytes, which the caller
    // must replace.
    const size_t m = ctx->mode.registerLength;
    if (m > drop)
        std::memmove(ctx->reg, ctx->reg + drop, m - drop);
    return ctx->reg + m - drop;
}

// The counter block of the next CNT or CTR keystream block.
void nextCounter(vd_crypt_cipher_ctx* ctx, uint8_t* counter)
{
    if (ctx->mode.mode == VD_CRYPT_MODE_CNT) {
        const uint32_t n3 = loadLe32(ctx->reg) + kCntC2;
        uint32_t n4 = loadLe32(ctx->reg + 4);
        // Addition modulo 2^32 - 1: a wrapped sum takes the carry back.
        n4 += kCntC1;
        // Example: 0xFFFFFFFF + 0x01010104 wraps to 0x01010103, which is below the constant, so
        // one is added and the result is 0x01010104.
        if (n4 < kCntC1)
            ++n4;
        storeLe32(ctx->reg, n3);
        storeLe32(ctx->reg + 4, n4);
        // CNT steps the register first and uses the new value, while CTR uses the current value
        // and steps afterwards.
        std::memcpy(counter, ctx->reg, 8);
    } else {
        std::memcpy(counter, ctx->reg, ctx->blockSize);
        bigendian::increment(ctx->reg, ctx->blockSize);
    }
}

// The next keystream block, and the register moved on for it.
void nextKeystream(vd_crypt_cipher_ctx* ctx, uint8_t* keystream)
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    switch (m.mode) {
    case VD_CRYPT_MODE_CNT:
    case VD_CRYPT_MODE_CTR: {
        uint8_t counter[kVdCryptMaxBlock];
        nextCounter(ctx, counter);
        encryptBlock(ctx, counter, keystream);
        break;
    }
    case VD_CRYPT_MODE_CFB:
        encryptBlock(ctx, ctx->reg, keystream);
        // The ciphertext to feed back does not exist yet. The register is shifted now, newest
        // marks the gap at its end, and segmentBytes fills that gap as the bytes pass. The whole
        // segment must be filled before the next call here.
        shiftRegister(ctx, m.segment);
        m.newest = m.registerLength - m.segment;
        break;
    case VD_CRYPT_MODE_OFB:
        encryptBlock(ctx, ctx->reg, keystream);
        // The full keystream block goes back into the register, whatever the segment length.
        std::memcpy(shiftRegister(ctx, n), keystream, n);
        break;
    case VD_CRYPT_MODE_MGM:
        encryptBlock(ctx, m.y, keystream);
        // Only the right half of Y counts, and it does so after use.
        bigendian::increment(m.y + n / 2, n / 2);
        break;
    default:
        break;
    }
}

// Bytes inside one segment, from position m.used of the keystream block.
void segmentBytes(vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t length, bool decrypt)
{
    vd_crypt_mode_state& m = ctx->mode;
    const uint8_t* keystream = m.keystream + m.used;
    switch (m.mode) {
    case VD_CRYPT_MODE_CFB: {
        // The offset m.used lets a segment split over several calls land in the right place in the
        // register.
        uint8_t* feedback = ctx->reg + m.newest + m.used;
        for (size_t i = 0; i < length; ++i) {
            // The ciphertext byte is held in c before out is written, so feedback gets the right
            // value even when in and out are the same buffer.
            const uint8_t c = decrypt ? in[i] : uint8_t(in[i] ^ keystream[i]);
            out[i] = uint8_t(c ^ (decrypt ? keystream[i] : 0));
            feedback[i] = c;
        }
        break;
    }
    // The hash runs over ciphertext, so it comes before the XOR when decrypting, which may
    // overwrite in, and after it when encrypting.
    case VD_CRYPT_MODE_MGM:
        if (decrypt)
            mgm::hash(ctx, in, length);
        for (size_t i = 0; i < length; ++i)
            out[i] = in[i] ^ keystream[i];
        if (!decrypt)
            mgm::hash(ctx, out, length);
        break;
    default:
        for (size_t i = 0; i < length; ++i)
            out[i] = in[i] ^ keystream[i];
        break;
    }
    m.used += length;
}

// The most blocks handled at once in counter modes and CBC decryption. The local buffers are sized
// by it.
constexpr size_t kBatch = 4;

// Counter modes: the keystream of up to four blocks at once.
size_t counterBlocks(vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t length)
{
    const size_t n = ctx->blockSize;
    uint8_t counters[kBatch * kVdCryptMaxBlock];
    uint8_t keystream[kBatch * kVdCryptMaxBlock];
    size_t done = 0;
    while (done + n <= length) {
        // The last batch may be smaller: 56 bytes of an 8-byte cipher go as 4 blocks and then 3. A
        // tail shorter than a block is left to the caller, which sees it from the returned count.
        const size_t count = std::min(kBatch, (length - done) / n);
        for (size_t b = 0; b < count; ++b)
            nextCounter(ctx, counters + b * n);
        encryptBlocks(ctx, counters, keystream, count);
        xorBlock(in + done, keystream, out + done, count * n);
        done += count * n;
    }
    wipe(keystream, sizeof keystream);
    return done;
}

// The chained modes of the 64-bit ciphers with an 8-byte register keep the
// register in two words from block to block.
bool chainsInHalves(const vd_crypt_cipher_ctx* ctx)
{
    return ctx->blockSize == 8 && ctx->mode.registerLength == 8;
}

// What enters the register next: the ciphertext just produced, the ciphertext just read, or the
// keystream block.
enum class Feedback { CfbEncrypt, CfbDecrypt, Ofb };

// One family and one feedback per loop, the rounds inline: the register
// stays in two words from block to block.
template <int Family, Feedback Kind>
size_t feedbackRun(const gost89::MaskedKey* key, Halves& reg, const uint8_t* in, uint8_t* out, size_t length)
{
    Halves r = reg; // a local: the byte stores to out could alias reg
    size_t done = 0;
    for (; done + 8 <= length; done += 8) {
        Halves k = r;
        gost89::encryptMaskedInline(key, k.n1, k.n2);
        // The input is loaded before the output is stored, so in-place decryption still has the
        // ciphertext to feed back.
        const Halves p = loadHalves(Family, in + done);
        const Halves c{p.n1 ^ k.n1, p.n2 ^ k.n2};
        storeHalves(Family, c, out + done);
        if constexpr (Kind == Feedback::Ofb)
            r = k;
        else if constexpr (Kind == Feedback::CfbDecrypt)
            r = p;
        else
            r = c;
    }
    reg = r;
    return done;
}

template <int Family>
size_t feedbackFamily(const gost89::MaskedKey* key, Halves& r, const uint8_t* in, uint8_t* out, size_t length,
                      bool ofb, bool decrypt)
{
    // The flags are resolved once here, so the block loop carries no test for them. OFB comes
    // first because it runs the same way in both directions.
    if (ofb)
        return feedbackRun<Family, Feedback::Ofb>(key, r, in, out, length);
    if (decrypt)
        return feedbackRun<Family, Feedback::CfbDecrypt>(key, r, in, out, length);
    return feedbackRun<Family, Feedback::CfbEncrypt>(key, r, in, out, length);
}

size_t feedbackHalves(vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t length, bool decrypt)
{
    const int family = vd_crypt_cipher_family(ctx->type);
    const auto* key = static_cast<const gost89::MaskedKey*>(ctx->keyState);
    const bool ofb = ctx->mode.mode == VD_CRYPT_MODE_OFB;
    Halves r = loadHalves(family, ctx->reg);
    const size_t done = family == VD_CRYPT_FAMILY_GOST89
                            ? feedbackFamily<VD_CRYPT_FAMILY_GOST89>(key, r, in, out, length, ofb, decrypt)
                            : feedbackFamily<VD_CRYPT_FAMILY_MAGMA>(key, r, in, out, length, ofb, decrypt);
    // The register must be written back because a remaining partial block continues from it
    // through nextKeystream.
    storeHalves(family, r, ctx->reg);
    return done;
}

// Whole blocks with whole segments (s = n, nothing of a block pending).
size_t wholeBlocks(vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t length, bool decrypt)
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    if (m.mode == VD_CRYPT_MODE_CTR || m.mode == VD_CRYPT_MODE_CNT)
        return counterBlocks(ctx, in, out, length);
    // A register longer than one block does not fit the two-word form and takes the general loop
    // below.
    if ((m.mode == VD_CRYPT_MODE_CFB || m.mode == VD_CRYPT_MODE_OFB) && chainsInHalves(ctx))
        return feedbackHalves(ctx, in, out, length, decrypt);
    uint8_t keystream[kVdCryptMaxBlock];
    uint8_t saved[kVdCryptMaxBlock];
    size_t done = 0;
    for (; done + n <= length; done += n) {
        const uint8_t* src = in + done;
        uint8_t* dst = out + done;
        switch (m.mode) {
        case VD_CRYPT_MODE_CFB:
            // The ciphertext feeds back; copy it first, the call may be in place.
            encryptBlock(ctx, ctx->reg, keystream);
            if (decrypt) {
                std::memcpy(saved, src, n);
                xorBlock(saved, keystream, dst, n);
            } else {
                xorBlock(src, keystream, dst, n);
                std::memcpy(saved, dst, n);
            }
            // The register drops its oldest block and the new ciphertext joins at the end.
            // m.newest is not needed here, and nextKeystream sets it before a partial segment uses
            // it.
            std::memcpy(shiftRegister(ctx, n), saved, n);
            break;
        case VD_CRYPT_MODE_MGM:
            // Ciphertext is hashed before the XOR on decryption, as dst may be src, and after it
            // on encryption.
            if (decrypt)
                mgm::hash(ctx, src, n);
            nextKeystream(ctx, keystream);
            xorBlock(src, keystream, dst, n);
            if (!decrypt)
                mgm::hash(ctx, dst, n);
            break;
        default:
            nextKeystream(ctx, keystream);
            xorBlock(src, keystream, dst, n);
            break;
        }
    }
    wipe(keystream, sizeof keystream);
    wipe(saved, sizeof saved);
    return done;
}

void keystreamMode(vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t length, bool decrypt)
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    while (length > 0) {
        // used equal to segment means the keystream block is spent. Otherwise the bytes left from
        // an earlier call must be consumed first.
        if (m.used == m.segment) {
            // The fast path needs full-block segments and a block boundary. With n = 8, a 20-byte
            // call sends 16 bytes through wholeBlocks and 4 through segmentBytes. The unused 4
            // keystream bytes stay in m.keystream for the next call.
            if (m.segment == n && length >= n) {
                const size_t done = wholeBlocks(ctx, in, out, length, decrypt);
                in += done;
                out += done;
                length -= done;
                if (length == 0)
                    break;
            }
            nextKeystream(ctx, m.keystream);
            m.used = 0;
        }
        const size_t take = std::min(length, m.segment - m.used);
        segmentBytes(ctx, in, out, take, decrypt);
        in += take;
        out += take;
        length -= take;
    }
}

void ecb(vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t length, bool decrypt)
{
    // length is expected in whole blocks, as the division drops a remainder and those bytes are
    // not written.
    const size_t count = length / ctx->blockSize;
    if (decrypt)
        decryptBlocks(ctx, in, out, count);
    else
        encryptBlocks(ctx, in, out, count);
}

// Decryption does not chain: four blocks are decrypted at once, then each
// is XORed with the register, which takes their ciphertext in turn.
void cbcDecrypt(vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t length)
{
    const size_t n = ctx->blockSize;
    uint8_t cipher[kBatch * kVdCryptMaxBlock];
    uint8_t plain[kBatch * kVdCryptMaxBlock];
    // length must be a whole number of blocks, because done moves forward by complete blocks only.
    for (size_t done = 0; done < length;) {
        const size_t count = std::min(kBatch, (length - done) / n);
        // The ciphertext is copied first because the output may overwrite it, and it is still
        // needed for the register.
        std::memcpy(cipher, in + done, count * n);
        decryptBlocks(ctx, cipher, plain, count);
        for (size_t b = 0; b < count; ++b) {
            // The XOR takes the oldest block in the register. With a register of two blocks, a
            // plaintext block is therefore chained to the ciphertext two blocks back.
            xorBlock(plain + b * n, ctx->reg, out + done + b * n, n);
            std::memcpy(shiftRegister(ctx, n), cipher + b * n, n);
        }
        done += count * n;
    }
    wipe(cipher, sizeof cipher);
    wipe(plain, sizeof plain);
}

template <int Family>
void cbcEncryptRun(const gost89::MaskedKey* key, Halves& reg, const uint8_t* in, uint8_t* out, size_t length)
{
    Halves r = reg;
    for (size_t i = 0; i < length; i += 8) {
        const Halves p = loadHalves(Family, in + i);
        // After the encryption r is both the block to output and the chaining value for the next
        // one.
        r = {p.n1 ^ r.n1, p.n2 ^ r.n2};
        gost89::encryptMaskedInline(key, r.n1, r.n2);
        storeHalves(Family, r, out + i);
    }
    reg = r;
}

void cbcEncrypt(vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t length)
{
    const size_t n = ctx->blockSize;
    // The two-word path applies when the register is a single 8-byte block. Longer registers and
    // 16-byte blocks use the loop below, which chains through shiftRegister.
    if (chainsInHalves(ctx)) {
        const int family = vd_crypt_cipher_family(ctx->type);
        const auto* key = static_cast<const gost89::MaskedKey*>(ctx->keyState);
        Halves r = loadHalves(family, ctx->reg);
        if (family == VD_CRYPT_FAMILY_GOST89)
            cbcEncryptRun<VD_CRYPT_FAMILY_GOST89>(key, r, in, out, length);
        else
            cbcEncryptRun<VD_CRYPT_FAMILY_MAGMA>(key, r, in, out, length);
        storeHalves(family, r, ctx->reg);
        return;
    }
    uint8_t block[kVdCryptMaxBlock];
    uint8_t cipher[kVdCryptMaxBlock];
    for (size_t i = 0; i < length; i += n) {
        xorBlock(in + i, ctx->reg, block, n);
        ctx->ops->encrypt(ctx->keyState, block, cipher);
        std::memcpy(out + i, cipher, n);
        std::memcpy(shiftRegister(ctx, n), cipher, n);
    }
    wipe(block, sizeof block);
    wipe(cipher, sizeof cipher);
}

} // namespace

// Runs one piece of data through the mode set in the context. ECB and CBC hold no partial block
// between calls, so they need whole blocks, while the keystream modes take any length.
void process(vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t length, bool decrypt)
{
    switch (ctx->mode.mode) {
    case VD_CRYPT_MODE_ECB:
        ecb(ctx, in, out, length, decrypt);
        break;
    case VD_CRYPT_MODE_CBC:
        if (decrypt)
            cbcDecrypt(ctx, in, out, length);
        else
            cbcEncrypt(ctx, in, out, length);
        break;
    default:
        keystreamMode(ctx, in, out, length, decrypt);
        break;
    }
}

// Clears the key, the register and the mode state, including unused keystream, so a new init with
// a key must come before further use.
void endOperation(vd_crypt_cipher_ctx* ctx)
{
    vd_crypt_cipher_wipe_key(ctx);
    wipe(ctx->reg, sizeof ctx->reg);
    wipeObject(ctx->mode);
    ctx->state = VD_CRYPT_STATE_IDLE;
    ctx->macBlockDone = false;
}

} // namespace vdgost::modes
