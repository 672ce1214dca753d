/*
 * Multiplies by Horner's scheme: from the multiplier's top bit down, the running product is
 * doubled modulo the field polynomial, then a is added under a mask.
 */
#include "gf_multiply.h"

namespace vdgost::gf {

uint64_t multiply64(uint64_t a, uint64_t b)
{
    uint64_t r = 0;
    for (int i = 63; i >= 0; --i) {
        r = (r << 1) ^ (kReduce64 & (0 - (r >> 63)));
        r ^= a & (0 - ((b >> i) & 1));
    }
    return r;
}

U128 multiply128(U128 a, U128 b)
{
    U128 r{0, 0};
    auto step = [&](uint64_t bit) {
        // Saved before the shift discards it: hi = 2^63, lo = 0 doubles to 0x87.
        const uint64_t carry = r.hi >> 63;
        r.hi = (r.hi << 1) | (r.lo >> 63);
        r.lo = (r.lo << 1) ^ (kReduce128 & (0 - carry));
        const uint64_t take = 0 - bit;
        r.hi ^= a.hi & take;
        r.lo ^= a.lo & take;
    };
    for (int i = 63; i >= 0; --i)
        step((b.hi >> i) & 1);
    for (int i = 63; i >= 0; --i)
        step((b.lo >> i) & 1);
    return r;
}

} // namespace vdgost::gf
