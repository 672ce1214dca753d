// The masked rounds of a 64-bit block, inline: the modes that chain one
// block into the next keep the halves in registers from block to block
// instead of passing them through memory to a call.
#pragma once

#include "gost89.h"

#include <cassert>
#include <cstdint>

namespace vdgost::gost89 {

// Keeps the compiler from reassociating: the change of mask does not depend
// on the round's result and belongs off the critical path.
inline uint32_t offPath(uint32_t v)
{
    asm("" : "+r"(v));
    return v;
}

// The round's key sum P + held - M_j for the adder, formed anew in a register
// for every block: the statement is volatile so that a loop over blocks
// cannot hoist the sum (an unmasked key word) and keep it, or spill it to
// the stack.
inline uint32_t keySum(const MaskedRound& r)
{
    uint32_t v;
    asm volatile("movl %1, %0\n\t"
                 "addl %2, %0\n\t"
                 "subl %3, %0"
                 : "=&r"(v)
                 : "m"(r.form), "m"(r.split), "m"(r.mask));
    return v;
}

// half ^ T(x) as two independent pairs of lookups joined at the half, so
// that the compiler does not chain the four lookups into one line of ORs.
inline uint32_t mixRound(const ExpandedSbox& s, uint32_t x, uint32_t half)
{
    const uint32_t low = offPath(s.t[0][x & 255] | s.t[1][(x >> 8) & 255]);
    const uint32_t high = offPath(s.t[2][(x >> 16) & 255] | s.t[3][x >> 24]);
    return offPath(half ^ low) ^ high;
}

// Masked rounds. The half that round j consumes is held XORed with M_j, so
// x = M_j ^ (P + held - M_j) = H_j + K_k mod 2^32 for either key form. Two
// rounds per step, so the halves never swap places: after an even number of
// rounds `consumed` holds the last result (mask 0) and `other` the half the
// last round read (mask M_Rounds).
template <int Rounds>
inline void maskedRounds(const ExpandedSbox& sbox, const MaskedRound* rounds, uint32_t& consumed,
                         uint32_t& other)
{
    static_assert(Rounds % 2 == 0);
    consumed ^= rounds[0].mask;
#pragma GCC unroll 16
    for (int j = 0; j < Rounds; j += 2) {
        const MaskedRound& r0 = rounds[j];
        const MaskedRound& r1 = rounds[j + 1];
        other = mixRound(sbox, r0.mask ^ (consumed + keySum(r0)), offPath(other ^ r0.maskChange));
        consumed = mixRound(sbox, r1.mask ^ (other + keySum(r1)), offPath(consumed ^ r1.maskChange));
    }
    other ^= rounds[Rounds - 1].mask;
}

// The 32 rounds of one block; the halves leave swapped.
inline void runMaskedInline(const MaskedRound* rounds, const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    uint32_t consumed = n1;
    uint32_t other = n2;
    maskedRounds<32>(key->sbox, rounds, consumed, other);
    n1 = other;
    n2 = consumed;
}

// Checked in debug builds: an operation that reads a schedule its key was
// not built with would compute with zeros.
inline void encryptMaskedInline(const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    assert(key->schedules & kEncryptSchedule);
    runMaskedInline(key->encryptRounds, key, n1, n2);
}

inline void macRoundsMaskedInline(const MaskedKey* key, uint32_t& n1, uint32_t& n2)
{
    assert(key->schedules & kMacSchedule);
    maskedRounds<16>(key->sbox, key->macRounds, n1, n2);
}

} // namespace vdgost::gost89
