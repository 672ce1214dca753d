#include "gost89.h"

#include "bytes.h"
#include "gost89_masked_rounds.h"

#include <bit>
#include <cassert>
#include <cstring>

namespace vdgost::gost89 {
namespace {

constexpr uint8_t kEncryptOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                       0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
constexpr uint8_t kDecryptOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0,
                                       7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0};

using Words = uint32_t __attribute__((vector_size(16)));

inline Words loadWords(const uint32_t* p)
{
    Words v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The words form, split, mask and change of mask of one round.
inline void storeRound(MaskedRound* out, Words round)
{
    static_assert(sizeof(MaskedRound) == sizeof(Words));
    std::memcpy(out, &round, sizeof round);
}

// Picked by the mask bits, not by a branch on them: the masks stay out of
// the branch predictor and the timing.
inline Words pick(Words whenClear, Words whenSet, Words m)
{
    return (whenClear & ~m) | (whenSet & m);
}

// Four rounds at a time: the key orders run through K1..K4 and K5..K8 in
// runs of four, up or down, so the words of a run load as one vector and
// the rounds come out of a 4x4 transpose.
void buildSchedule(MaskedKey* key, const uint8_t* order, int rounds, MaskedRound* out)
{
    for (int j = 1; j <= rounds; j += 4) {
        const bool down = order[j - 1] > order[j];
        const int first = down ? order[j - 1] - 3 : order[j - 1];
        Words a = loadWords(key->a + first);
        Words b = loadWords(key->b + first);
        Words split = loadWords(key->split + first);
        Words splitPrime = loadWords(key->splitPrime + first);
        if (down) {
            a = __builtin_shufflevector(a, a, 3, 2, 1, 0);
            b = __builtin_shufflevector(b, b, 3, 2, 1, 0);
            split = __builtin_shufflevector(split, split, 3, 2, 1, 0);
            splitPrime = __builtin_shufflevector(splitPrime, splitPrime, 3, 2, 1, 0);
        }
        const Words m = loadWords(key->masks + j);
        Words next = loadWords(key->masks + j + 1);
        // After the last round no half carries a mask (M_33 is zero already).
        if (j + 3 == rounds)
            next[3] = 0;
        const Words form = pick(b, a, m);
        const Words held = pick(splitPrime, split, m);
        const Words change = loadWords(key->masks + j - 1) ^ next;
        // __builtin_shufflevector with constant lanes: GCC and clang both
        // take it and lower it to the same unpack instructions.
        const Words t0 = __builtin_shufflevector(form, held, 0, 4, 1, 5);
        const Words t1 = __builtin_shufflevector(form, held, 2, 6, 3, 7);
        const Words t2 = __builtin_shufflevector(m, change, 0, 4, 1, 5);
        const Words t3 = __builtin_shufflevector(m, change, 2, 6, 3, 7);
        // Stored one by one: an array of them would be laid out on the stack.
        storeRound(out + j - 1, __builtin_shufflevector(t0, t2, 0, 1, 4, 5));
        storeRound(out + j, __builtin_shufflevector(t0, t2, 2, 3, 6, 7));
        storeRound(out + j + 1, __builtin_shufflevector(t1, t3, 0, 1, 4, 5));
        storeRound(out + j + 2, __builtin_shufflevector(t1, t3, 2, 3, 6, 7));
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

void setMaskedKey(MaskedKey* key, const uint32_t words[8], const uint8_t* random, unsigned schedules)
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
    // The choice of schedules is the operation's, not the key's: these
    // branches see no key or mask data.
    if (schedules & kEncryptSchedule)
        buildSchedule(key, kEncryptOrder, 32, key->encryptRounds);
    if (schedules & kDecryptSchedule)
        buildSchedule(key, kDecryptOrder, 32, key->decryptRounds);
    if (schedules & kMacSchedule)
        buildSchedule(key, kEncryptOrder, 16, key->macRounds);
    // A schedule of the previous key that this one does not rebuild.
    const unsigned dropped = key->schedules & ~schedules;
    if (dropped & kEncryptSchedule)
        wipe(key->encryptRounds, sizeof key->encryptRounds);
    if (dropped & kDecryptSchedule)
        wipe(key->decryptRounds, sizeof key->decryptRounds);
    if (dropped & kMacSchedule)
        wipe(key->macRounds, sizeof key->macRounds);
    key->schedules = schedules;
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
    key->schedules = 0;
}

void encryptMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    encryptMaskedInline(key, n1, n2);
}

void decryptMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    assert(key->schedules & kDecryptSchedule);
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
    assert(key->schedules & kEncryptSchedule);
    runMasked4(key->encryptRounds, key, n1, n2);
}

void decryptMasked4(const MaskedKey* key, uint32_t n1[4], uint32_t n2[4])
{
    assert(key->schedules & kDecryptSchedule);
    runMasked4(key->decryptRounds, key, n1, n2);
}

} // namespace vdgost::gost89
