// Multiplication in GF(2^64) modulo x^64 + x^4 + x^3 + x + 1 and in
// GF(2^128) modulo x^128 + x^7 + x^2 + x + 1, as MGM uses it: a block read
// big-endian is a polynomial whose bit i is the coefficient of x^i.
#pragma once

#include <cstdint>

namespace vdgost::gf {

struct U128 {
    uint64_t hi;
    uint64_t lo;
};

inline constexpr uint64_t kReduce64 = 0x1B;
inline constexpr uint64_t kReduce128 = 0x87;

// Shift and add over the multiplier's bits, without branches on them.
uint64_t multiply64(uint64_t a, uint64_t b);
U128 multiply128(U128 a, U128 b);

// The same products from 64 x 64-bit carry-less multiplications
// (clmul(a, b) gives the 128-bit product), reduced by folding.
template <typename Clmul>
inline uint64_t multiply64With(uint64_t a, uint64_t b, Clmul clmul)
{
    const U128 p = clmul(a, b);
    const U128 q = clmul(p.hi, kReduce64);
    const U128 r = clmul(q.hi, kReduce64);
    return p.lo ^ q.lo ^ r.lo;
}

template <typename Clmul>
inline U128 multiply128With(U128 a, U128 b, Clmul clmul)
{
    const U128 low = clmul(a.lo, b.lo);
    const U128 high = clmul(a.hi, b.hi);
    const U128 cross1 = clmul(a.lo, b.hi);
    const U128 cross2 = clmul(a.hi, b.lo);
    uint64_t w0 = low.lo;
    uint64_t w1 = low.hi ^ cross1.lo ^ cross2.lo;
    uint64_t w2 = high.lo ^ cross1.hi ^ cross2.hi;
    const uint64_t w3 = high.hi;
    // x^192 = x^64 * 0x87, then x^128 = 0x87.
    const U128 fold3 = clmul(w3, kReduce128);
    w1 ^= fold3.lo;
    w2 ^= fold3.hi;
    const U128 fold2 = clmul(w2, kReduce128);
    w0 ^= fold2.lo;
    w1 ^= fold2.hi;
    return {w1, w0};
}

#if defined(__aarch64__)
// PMULL: call only when the handle's carry-less-multiply flag is set.
uint64_t multiply64Pmull(uint64_t a, uint64_t b);
U128 multiply128Pmull(U128 a, U128 b);
#endif

} // namespace vdgost::gf
