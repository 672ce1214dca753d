#include "gost89.h"

#include "bytes.h"
#include "gost89_masked_rounds.h"

#include <bit>

namespace vdgost::gost89 {
namespace {

constexpr uint8_t kEncryptOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                       0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr uint8_t kDecryptOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0,
                                       7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0};

void buildSchedule(MaskedKey* key, const uint8_t* order, int rounds, MaskedRound* out)
{
    for (int j = 1; j <= rounds; ++j) {
        const int k = order[j - 1];
        // Picked by the mask bits, not by a branch on them: the masks stay
        // out of the branch predictor and the timing.
        const uint32_t m = offPath(key->masks[j]);
        const uint32_t next = j == rounds ? 0 : key->masks[j + 1];
        MaskedRound& r = out[j - 1];
        r.form = (key->b[k] & ~m) | (key->a[k] & m);
        r.split = (key->splitPrime[k] & ~m) | (key->split[k] & m);
        r.mask = m;
        r.maskChange = key->masks[j - 1] ^ next;
    }
}

} // namespace

void expandSbox(const SboxSet& set, ExpandedSbox* out)
{
    // K(n) is row 8 - n.
    for (int t = 0; t < 4; ++t) {
        const uint8_t* low = set.rows[8 - (2 * t + 1)];
        const uint8_t* high = set.rows[8 - (2 * t + 2)];
        for (int v = 0; v < 256; ++v) {
            const uint32_t s = uint32_t(high[v >> 4] << 4 | low[v & 15]) << (8 * t);
            out->t[t][v] = std::rotl(s, 11);
        }
    }
}

void encryptPlain(const ExpandedSbox& sbox, const uint32_t key[8], uint32_t& n1, uint32_t& n2)
{
    uint32_t a = n1;
    uint32_t b = n2;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 8; k += 2) {
            b ^= roundFunction(sbox, a + key[k]);
            a ^= roundFunction(sbox, b + key[k + 1]);
        }
    }
    for (int k = 7; k > 0; k -= 2) {
        b ^= roundFunction(sbox, a + key[k]);
        a ^= roundFunction(sbox, b + key[k - 1]);
    }
    n1 = b;
    n2 = a;
}

void encryptPlain4(const ExpandedSbox& sbox, const uint32_t keys[4][8], uint32_t n1[4], uint32_t n2[4])
{
    uint32_t a[4] = {n1[0], n1[1], n1[2], n1[3]};
    uint32_t b[4] = {n2[0], n2[1], n2[2], n2[3]};
    for (int r = 0; r < 32; r += 2) {
        const int k0 = kEncryptOrder[r];
        const int k1 = kEncryptOrder[r + 1];
        for (int lane = 0; lane < 4; ++lane)
            b[lane] ^= roundFunction(sbox, a[lane] + keys[lane][k0]);
        for (int lane = 0; lane < 4; ++lane)
            a[lane] ^= roundFunction(sbox, b[lane] + keys[lane][k1]);
    }
    for (int lane = 0; lane < 4; ++lane) {
        n1[lane] = b[lane];
        n2[lane] = a[lane];
    }
}

void setMaskedKey(MaskedKey* key, const uint32_t words[8], const uint8_t* random)
{
    if (random != nullptr) {
        key->maskBits = loadLe32(random);
        for (int i = 0; i < 8; ++i) {
            key->split[i] = loadLe32(random + 4 + 4 * i);
            key->splitPrime[i] = loadLe32(random + 36 + 4 * i);
        }
        key->masks[0] = 0;
        key->masks[33] = 0;
        // M_j is 0 for a set bit b_j and all-ones for a clear one.
        for (int j = 1; j <= 32; ++j)
            key->masks[j] = ((key->maskBits >> (j - 1)) & 1) - 1u;
    }
    for (int i = 0; i < 8; ++i) {
        key->a[i] = ~words[i] - key->split[i];
        key->b[i] = words[i] - key->splitPrime[i];
    }
    buildSchedule(key, kEncryptOrder, 32, key->encryptRounds);
    buildSchedule(key, kDecryptOrder, 32, key->decryptRounds);
    buildSchedule(key, kEncryptOrder, 16, key->macRounds);
}

void wipeMaskedKey(MaskedKey* key)
{
    wipe(key->a, sizeof key->a);
    wipe(key->b, sizeof key->b);
    wipe(key->split, sizeof key->split);
    wipe(key->splitPrime, sizeof key->splitPrime);
    wipe(&key->maskBits, sizeof key->maskBits);
    wipe(key->masks, sizeof key->masks);
    wipe(key->encryptRounds, sizeof key->encryptRounds);
    wipe(key->decryptRounds, sizeof key->decryptRounds);
    wipe(key->macRounds, sizeof key->macRounds);
}

void encryptMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    encryptMaskedInline(key, n1, n2);
}

void decryptMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    runMaskedInline(key->decryptRounds, key, n1, n2);
}

void macRoundsMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    macRoundsMaskedInline(key, n1, n2);
}

} // namespace vdgost::gost89

namespace vdgost::gost89 {
namespace {

// maskedRounds for four lanes that share the key schedule and masks.
template <int Rounds>
inline void maskedRounds4(const ExpandedSbox& sbox, const MaskedRound* rounds, uint32_t consumed[4],
                          uint32_t other[4])
{
    static_assert(Rounds % 2 == 0);
    for (int lane = 0; lane < 4; ++lane)
        consumed[lane] ^= rounds[0].mask;
    for (int j = 0; j < Rounds; j += 2) {
        const MaskedRound& r0 = rounds[j];
        const MaskedRound& r1 = rounds[j + 1];
        const uint32_t k0 = offPath(r0.form + r0.split - r0.mask);
        for (int lane = 0; lane < 4; ++lane) {
            other[lane] = offPath(other[lane] ^ r0.maskChange);
            other[lane] ^= roundFunction(sbox, r0.mask ^ (consumed[lane] + k0));
        }
        const uint32_t k1 = offPath(r1.form + r1.split - r1.mask);
        for (int lane = 0; lane < 4; ++lane) {
            consumed[lane] = offPath(consumed[lane] ^ r1.maskChange);
            consumed[lane] ^= roundFunction(sbox, r1.mask ^ (other[lane] + k1));
        }
    }
    for (int lane = 0; lane < 4; ++lane)
        other[lane] ^= rounds[Rounds - 1].mask;
}

void runMasked4(const MaskedRound* rounds, const MaskedKey* key, uint32_t n1[4], uint32_t n2[4])
{
    uint32_t consumed[4] = {n1[0], n1[1], n1[2], n1[3]};
    uint32_t other[4] = {n2[0], n2[1], n2[2], n2[3]};
    maskedRounds4<32>(key->sbox, rounds, consumed, other);
    for (int lane = 0; lane < 4; ++lane) {
        n1[lane] = other[lane];
        n2[lane] = consumed[lane];
    }
}

} // namespace

void encryptMasked4(const MaskedKey* key, uint32_t n1[4], uint32_t n2[4])
{
    runMasked4(key->encryptRounds, key, n1, n2);
}

void decryptMasked4(const MaskedKey* key, uint32_t n1[4], uint32_t n2[4])
{
    runMasked4(key->decryptRounds, key, n1, n2);
}

} // namespace vdgost::gost89
