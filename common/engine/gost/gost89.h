// The 64-bit Feistel cipher shared by GOST 28147-89 and Magma: expanded
// S-boxes, the plain rounds used by the GOST R 34.11-94 digest, and the
// masked key state used for callers' keys.
#pragma once

#include "gost89_sboxes.h"

#include <cstddef>
#include <cstdint>

namespace vdgost::gost89 {

inline constexpr size_t kBlockSize = 8;
inline constexpr size_t kKeySize = 32;

// Four tables of the round function T with the 11-bit rotation folded in.
struct ExpandedSbox {
    uint32_t t[4][256];
};

void expandSbox(const SboxSet& set, ExpandedSbox* out);

// Two independent pairs: the lookups finish in parallel and the result
// takes two ORs after them, not three in a chain.
inline uint32_t roundFunction(const ExpandedSbox& s, uint32_t x)
{
    const uint32_t low = s.t[0][x & 255] | s.t[1][(x >> 8) & 255];
    const uint32_t high = s.t[2][(x >> 16) & 255] | s.t[3][x >> 24];
    return low | high;
}

// Thirty-two plain rounds on the halves n1 (entering the first round) and n2.
void encryptPlain(const ExpandedSbox& sbox, const uint32_t key[8], uint32_t& n1, uint32_t& n2);
// Four independent blocks under four keys, interleaved round by round.
void encryptPlain4(const ExpandedSbox& sbox, const uint32_t keys[4][8], uint32_t n1[4], uint32_t n2[4]);

// One round of a masked schedule: the key form that the round mask M_j
// picks, as the two words that add up to it ((B_k, R'_k) for M_j = 0, which
// sum to K_k; (A_k, R_k) for M_j all-ones, which sum to NOT K_k), M_j, and
// the change of mask of the half the round writes (M_{j-1} ^ M_{j+1}).
struct MaskedRound {
    uint32_t form;
    uint32_t split;
    uint32_t mask;
    uint32_t maskChange;
};

// The masked schedules a key state can hold. An operation builds those it
// runs: CFB with meshing encrypts and decrypts, the MAC with meshing takes
// the MAC rounds and decrypts, so neither pays for a schedule it never reads.
inline constexpr unsigned kEncryptSchedule = 1;
inline constexpr unsigned kDecryptSchedule = 2;
inline constexpr unsigned kMacSchedule = 4;
inline constexpr unsigned kAllSchedules = kEncryptSchedule | kDecryptSchedule | kMacSchedule;

// Keys as two masked forms A = (NOT K) - R and B = K - R', and per-round
// masks M_1..M_32 (each 0 or all-ones; M_0 = M_33 = 0), laid out per round
// for the three key orders.
struct MaskedKey {
    ExpandedSbox sbox;
    uint32_t a[8];
    uint32_t b[8];
    uint32_t split[8];
    uint32_t splitPrime[8];
    uint32_t maskBits;
    uint32_t masks[34];
    MaskedRound encryptRounds[32];
    MaskedRound decryptRounds[32];
    MaskedRound macRounds[16];
    // The schedules built for the current key; the others hold zeros.
    unsigned schedules;
};

// Random bytes a masked key needs: 32 mask bits and sixteen split words.
inline constexpr size_t kMaskedRandomSize = 4 + 64;

// A null random keeps the split words and masks already in the state.
// Builds the given schedules and wipes those of the previous key that are
// left out.
void setMaskedKey(MaskedKey* key, const uint32_t words[8], const uint8_t* random, unsigned schedules);
void wipeMaskedKey(MaskedKey* key);
void encryptMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2);
void decryptMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2);
// Sixteen rounds K1..K8 twice, every round followed by the exchange of
// halves, as the GOST 28147-89 MAC uses them.
void macRoundsMasked(const MaskedKey* key, uint32_t& n1, uint32_t& n2);

} // namespace vdgost::gost89

namespace vdgost::gost89 {

// Four independent blocks under one masked key, interleaved round by round
// so that their lookups overlap.
void encryptMasked4(const MaskedKey* key, uint32_t n1[4], uint32_t n2[4]);
void decryptMasked4(const MaskedKey* key, uint32_t n1[4], uint32_t n2[4]);

} // namespace vdgost::gost89
