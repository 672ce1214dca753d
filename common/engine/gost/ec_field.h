// Arithmetic in GF(p) for the curve table: reductions of double-length
// products for the special forms of p and a Barrett reduction for any other
// prime. Elements are kept fully reduced, in [0, p). Every routine here is
// constant-time.
#pragma once

#include "bytes.h"
#include "ec_bignum.h"
#include "ec_curve.h"

namespace vdgost::ec {

// p = 2^(64N) - C: fold the high half back as C times it.
template <uint64_t C>
struct ReduceMinusC {
    // The third fold below relies on C^2 + C < 2^64.
    static_assert(C < (uint64_t(1) << 31));

    template <size_t N>
    static void reduce(uint64_t* r, const uint64_t* x, const Curve&)
    {
        // t = low + C * high, with the carry out of the top.
        uint64_t row[N + 1];
        mulRow<N>(row, C, x + N);
        uint64_t t[N];
        unsigned char chain = 0;
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; ++i)
            chain = addCarry(chain, x[i], row[i], t[i]);
        uint64_t carry = row[N] + chain;
        // carry <= C; the second fold can carry once more. When it does, t
        // wrapped to below carry * C <= C^2, so the third fold stays in the
        // low limb.
        carry = addWord<N>(t, t, carry * C);
        t[0] += carry * C;
        uint64_t reduced[N];
        const uint64_t overflow = addWord<N>(reduced, t, C); // t + C >= 2^(64N) means t >= p
        select<N>(r, 0 - overflow, reduced, t);
    }
};

// p = 2^(64N - 1) + C: the high part H above bit 64N - 1 counts -C each.
template <uint64_t C>
struct ReducePlusC {
    template <size_t N>
    static void reduce(uint64_t* r, const uint64_t* x, const Curve& curve)
    {
        constexpr uint64_t kLowMask = ~uint64_t(0) >> 1;
        uint64_t high[N + 1];
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; ++i)
            high[i] = (x[N - 1 + i] >> 63) | (x[N + i] << 1);
        high[N] = x[2 * N - 1] >> 63;
        // t = C * H, split again at bit 64N - 1: x = L - t_lo + C * t_hi (mod p).
        uint64_t t[N + 1];
        uint64_t carry = 0;
        #pragma GCC unroll 16
        for (size_t i = 0; i <= N; ++i) {
            const u128 v = u128(high[i]) * C + carry;
            t[i] = uint64_t(v);
            carry = uint64_t(v >> 64);
        }
        const uint64_t tHigh = (t[N - 1] >> 63) | (t[N] << 1);
        t[N - 1] &= kLowMask;
        uint64_t low[N];
        copy<N>(low, x);
        low[N - 1] &= kLowMask;
        addWord<N>(low, low, tHigh * C);
        const uint64_t negative = sub<N>(low, low, t);
        // Below zero: add p once; at or above p: subtract it once.
        uint64_t masked[N];
        #pragma GCC unroll 16
        for (size_t i = 0; i < N; ++i)
            masked[i] = curve.p[i] & (0 - negative);
        add<N>(low, low, masked);
        uint64_t reduced[N];
        const uint64_t below = sub<N>(reduced, low, curve.p);
        select<N>(r, 0 - below, low, reduced);
    }
};

// Any prime whose top limb is non-zero.
struct ReduceBarrett {
    template <size_t N>
    static void reduce(uint64_t* r, const uint64_t* x, const Curve& curve)
    {
        barrettReduce<N>(r, x, curve.p, curve.pMu);
    }
};

template <size_t Limbs, class Reducer, bool AIsMinus3>
struct Field {
    static constexpr size_t N = Limbs;
    // Doubling uses 3(X - Z^2)(X + Z^2) in place of 3X^2 + aZ^4.
    static constexpr bool aIsMinus3 = AIsMinus3;

    static void reduce(uint64_t* r, const uint64_t* x, const Curve& c) { Reducer::template reduce<N>(r, x, c); }

    static void mul(uint64_t* r, const uint64_t* a, const uint64_t* b, const Curve& c)
    {
        uint64_t t[2 * N];
        mulWide<N>(t, a, b);
        reduce(r, t, c);
    }

    static void sqr(uint64_t* r, const uint64_t* a, const Curve& c)
    {
        uint64_t t[2 * N];
        sqrWide<N>(t, a);
        reduce(r, t, c);
    }

    static void add(uint64_t* r, const uint64_t* a, const uint64_t* b, const Curve& c) { addMod<N>(r, a, b, c.p); }
    static void sub(uint64_t* r, const uint64_t* a, const uint64_t* b, const Curve& c) { subMod<N>(r, a, b, c.p); }

    // a^(p - 2). The exponent is public, so its shape may steer the work
    // (nothing here depends on a): a leading run of ones, as p = 2^n - C
    // gives, by an addition chain; the rest bit by bit when few bits are
    // left, else in 4-bit windows, with no multiplication for a zero digit.
    static void invert(uint64_t* r, const uint64_t* a, const Curve& c)
    {
        uint64_t exponent[N];
        subWord<N>(exponent, c.p, 2);
        unsigned left = bitLength<N>(exponent);
        unsigned run = 0;
        while (run < left && bit(exponent, left - 1 - run) != 0)
            ++run;
        uint64_t acc[N];
        if (run >= kLongRun) {
            powerOfOnes(acc, a, run, c);
            left -= run;
        } else {
            setWord<N>(acc, 1);
        }
        if (left <= kBitByBit) {
            while (left-- > 0) {
                sqr(acc, acc, c);
                if (bit(exponent, left) != 0)
                    mul(acc, acc, a, c);
            }
        } else {
            uint64_t powers[16][N];
            setWord<N>(powers[0], 1);
            copy<N>(powers[1], a);
            for (int i = 2; i < 16; ++i)
                mul(powers[i], powers[i - 1], a, c);
            while (left > 0) {
                const unsigned width = left % 4 == 0 ? 4 : left % 4;
                left -= width;
                unsigned digit = 0;
                for (unsigned s = 0; s < width; ++s) {
                    sqr(acc, acc, c);
                    digit |= bit(exponent, left + s) << s;
                }
                if (digit != 0)
                    mul(acc, acc, powers[digit], c);
            }
            wipe(powers, sizeof powers);
        }
        copy<N>(r, acc);
        wipe(acc, sizeof acc);
    }

private:
    static constexpr unsigned kLongRun = 32;
    static constexpr unsigned kBitByBit = 32;

    // r = a^(2^length - 1), from a^(2^m - 1) by m -> 2m (m squarings and a
    // multiplication) and m -> m + 1 (a squaring and a multiplication),
    // following the bits of length.
    static void powerOfOnes(uint64_t* r, const uint64_t* a, unsigned length, const Curve& c)
    {
        uint64_t shifted[N];
        copy<N>(r, a);
        unsigned top = 31 - unsigned(__builtin_clz(length));
        for (unsigned i = top, m = 1; i-- > 0;) {
            copy<N>(shifted, r);
            for (unsigned s = 0; s < m; ++s)
                sqr(shifted, shifted, c);
            mul(r, shifted, r, c);
            m *= 2;
            if (((length >> i) & 1) != 0) {
                sqr(r, r, c);
                mul(r, r, a, c);
                m += 1;
            }
        }
        wipe(shifted, sizeof shifted);
    }
};

} // namespace vdgost::ec
