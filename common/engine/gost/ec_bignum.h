// Multi-precision integers of the curve arithmetic: little-endian arrays of
// 64-bit limbs, sized at compile time (4 or 8 limbs; products 8 or 16).
// Routines marked constant-time take the same path for every value; the
// others are for public values only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace vdgost::ec {

using u128 = unsigned __int128;

inline constexpr size_t kMaxLimbs = 8;

// One step of an add or subtract chain (carry and borrow 0 or 1). On
// x86-64 at run time a loop of them compiles to one adc or sbb chain; the
// compiler finds no such chain in 128-bit arithmetic and spends several
// instructions on every carry instead.
constexpr unsigned char addCarry(unsigned char carry, uint64_t a, uint64_t b, uint64_t& out)
{
#if defined(__x86_64__)
    if (!std::is_constant_evaluated()) {
        unsigned long long sum;
        carry = _addcarry_u64(carry, a, b, &sum);
        out = sum;
        return carry;
    }
#endif
    const u128 t = u128(a) + b + carry;
    out = uint64_t(t);
    return static_cast<unsigned char>(t >> 64);
}

constexpr unsigned char subBorrow(unsigned char borrow, uint64_t a, uint64_t b, uint64_t& out)
{
#if defined(__x86_64__)
    if (!std::is_constant_evaluated()) {
        unsigned long long difference;
        borrow = _subborrow_u64(borrow, a, b, &difference);
        out = difference;
        return borrow;
    }
#endif
    const u128 t = u128(a) - b - borrow;
    out = uint64_t(t);
    return static_cast<unsigned char>((t >> 64) & 1);
}

template <size_t N>
constexpr void copy(uint64_t* r, const uint64_t* a)
{
    #pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i)
        r[i] = a[i];
}

template <size_t N>
constexpr void setWord(uint64_t* r, uint64_t w)
{
    r[0] = w;
    #pragma GCC unroll 16
    for (size_t i = 1; i < N; ++i)
        r[i] = 0;
}

// r = a + b; returns the carry. Constant-time.
template <size_t N>
constexpr uint64_t add(uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    unsigned char carry = 0;
    #pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i)
        carry = addCarry(carry, a[i], b[i], r[i]);
    return carry;
}

// r = a - b; returns the borrow. Constant-time.
template <size_t N>
constexpr uint64_t sub(uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    unsigned char borrow = 0;
    #pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i)
        borrow = subBorrow(borrow, a[i], b[i], r[i]);
    return borrow;
}

// r = a + w for a single limb w; returns the carry.
template <size_t N>
constexpr uint64_t addWord(uint64_t* r, const uint64_t* a, uint64_t w)
{
    unsigned char carry = addCarry(0, a[0], w, r[0]);
    #pragma GCC unroll 16
    for (size_t i = 1; i < N; ++i)
        carry = addCarry(carry, a[i], 0, r[i]);
    return carry;
}

// r = a - w for a single limb w; returns the borrow.
template <size_t N>
constexpr uint64_t subWord(uint64_t* r, const uint64_t* a, uint64_t w)
{
    unsigned char borrow = subBorrow(0, a[0], w, r[0]);
    #pragma GCC unroll 16
    for (size_t i = 1; i < N; ++i)
        borrow = subBorrow(borrow, a[i], 0, r[i]);
    return borrow;
}

// r = mask ? a : b, for a mask of all ones or all zeros. Constant-time.
template <size_t N>
constexpr void select(uint64_t* r, uint64_t mask, const uint64_t* a, const uint64_t* b)
{
    #pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i)
        r[i] = (a[i] & mask) | (b[i] & ~mask);
}

// Swaps a and b when the mask is all ones. Constant-time.
template <size_t N>
constexpr void swapIf(uint64_t mask, uint64_t* a, uint64_t* b)
{
    #pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i) {
        const uint64_t t = (a[i] ^ b[i]) & mask;
        a[i] ^= t;
        b[i] ^= t;
    }
}

// All ones when a is zero, else zero. Constant-time.
template <size_t N>
constexpr uint64_t zeroMask(const uint64_t* a)
{
    uint64_t any = 0;
    #pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i)
        any |= a[i];
    return ((any | (0 - any)) >> 63) - 1;
}

template <size_t N>
constexpr bool isZero(const uint64_t* a)
{
    return zeroMask<N>(a) != 0;
}

template <size_t N>
constexpr bool isOne(const uint64_t* a)
{
    uint64_t rest = a[0] ^ 1;
    #pragma GCC unroll 16
    for (size_t i = 1; i < N; ++i)
        rest |= a[i];
    return rest == 0;
}

// -1, 0 or 1. Variable time.
template <size_t N>
constexpr int compare(const uint64_t* a, const uint64_t* b)
{
    for (size_t i = N; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

template <size_t N>
constexpr bool equal(const uint64_t* a, const uint64_t* b)
{
    uint64_t diff = 0;
    #pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i)
        diff |= a[i] ^ b[i];
    return diff == 0;
}

template <size_t N>
constexpr unsigned bitLength(const uint64_t* a)
{
    for (size_t i = N; i-- > 0;) {
        if (a[i] != 0)
            return unsigned(64 * i + 64 - __builtin_clzll(a[i]));
    }
    return 0;
}

constexpr unsigned bit(const uint64_t* a, unsigned i)
{
    return unsigned(a[i / 64] >> (i % 64)) & 1;
}

// a >>= 1 with topBit shifted in.
template <size_t N>
constexpr void halve(uint64_t* a, uint64_t topBit)
{
    #pragma GCC unroll 16
    for (size_t i = 0; i + 1 < N; ++i)
        a[i] = (a[i] >> 1) | (a[i + 1] << 63);
    a[N - 1] = (a[N - 1] >> 1) | (topBit << 63);
}

// row (N + 1 limbs) = w * a: the low halves of the products plus the high
// halves one limb up, in one carry chain.
template <size_t N>
constexpr void mulRow(uint64_t* row, uint64_t w, const uint64_t* a)
{
    // The products first: a multiply clobbers the carry flag, so one in the
    // middle of the chain would have the flag saved and restored each time.
    uint64_t low[N];
    uint64_t high[N];
    #pragma GCC unroll 16
    for (size_t j = 0; j < N; ++j) {
        const u128 product = u128(w) * a[j];
        low[j] = uint64_t(product);
        high[j] = uint64_t(product >> 64);
    }
    row[0] = low[0];
    unsigned char carry = 0;
    #pragma GCC unroll 16
    for (size_t j = 1; j < N; ++j)
        carry = addCarry(carry, low[j], high[j - 1], row[j]);
    row[N] = high[N - 1] + carry; // w * a < 2^(64(N + 1)): no carry out
}

// r (limbs i .. i + N) += row (N + 1 limbs), where r[i + N] is still unset:
// the partial product stays below 2^(64(i + N + 1)), so nothing carries out.
template <size_t N>
constexpr void addRow(uint64_t* r, const uint64_t* row)
{
    unsigned char carry = 0;
    #pragma GCC unroll 16
    for (size_t j = 0; j < N; ++j)
        carry = addCarry(carry, r[j], row[j], r[j]);
    r[N] = row[N] + carry;
}

// r (2N limbs) = a * b.
template <size_t N>
constexpr void mulWide(uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    // In a local array: r may alias a or b, which would force every limb
    // through memory.
    uint64_t t[2 * N];
    mulRow<N>(t, a[0], b);
    #pragma GCC unroll 16
    for (size_t i = 1; i < N; ++i) {
        uint64_t row[N + 1];
        mulRow<N>(row, a[i], b);
        addRow<N>(t + i, row);
    }
    copy<2 * N>(r, t);
}

// r (2N limbs) = the sum of a[i] a[j] over i < j, one row per i from I on.
// Row I, a[I] times a[I + 1 ..], lands on limbs 2I + 1 .. I + N; its top
// limb is new, and the rows so far stay below 2^(64(I + N + 1)).
template <size_t N, size_t I>
constexpr void crossProducts(uint64_t* r, const uint64_t* a)
{
    if constexpr (I == 0) {
        r[0] = 0;
        #pragma GCC unroll 16
        for (size_t i = N; i < 2 * N; ++i)
            r[i] = 0;
        mulRow<N - 1>(r + 1, a[0], a + 1);
        crossProducts<N, 1>(r, a);
    } else if constexpr (I + 1 < N) {
        constexpr size_t kLength = N - 1 - I;
        uint64_t row[kLength + 1];
        mulRow<kLength>(row, a[I], a + I + 1);
        addRow<kLength>(r + 2 * I + 1, row);
        crossProducts<N, I + 1>(r, a);
    }
}

// r (2N limbs) = a * a: the cross products once, doubled, then the squares.
template <size_t N>
constexpr void sqrWide(uint64_t* r, const uint64_t* a)
{
    uint64_t t[2 * N]; // local, as in mulWide
    crossProducts<N, 0>(t, a);
    uint64_t squares[2 * N];
    #pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i) {
        const u128 square = u128(a[i]) * a[i];
        squares[2 * i] = uint64_t(square);
        squares[2 * i + 1] = uint64_t(square >> 64);
    }
    // Doubled, then the squares on the diagonal: two chains.
    unsigned char carry = 0;
    #pragma GCC unroll 16
    for (size_t i = 0; i < 2 * N; ++i)
        carry = addCarry(carry, t[i], t[i], t[i]);
    carry = 0;
    #pragma GCC unroll 16
    for (size_t i = 0; i < 2 * N; ++i)
        carry = addCarry(carry, t[i], squares[i], r[i]);
}

// r = (a + b) mod m for a, b < m. Constant-time.
template <size_t N>
constexpr void addMod(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m)
{
    uint64_t sum[N];
    uint64_t reduced[N];
    const uint64_t carry = add<N>(sum, a, b);
    const uint64_t borrow = sub<N>(reduced, sum, m);
    // Keep the sum only when it neither overflowed nor reached m.
    const uint64_t keepSum = 0 - (borrow & (carry ^ 1));
    select<N>(r, keepSum, sum, reduced);
}

// r = (a - b) mod m for a, b < m. Constant-time.
template <size_t N>
constexpr void subMod(uint64_t* r, const uint64_t* a, const uint64_t* b, const uint64_t* m)
{
    uint64_t diff[N];
    uint64_t masked[N];
    const uint64_t borrow = sub<N>(diff, a, b);
    #pragma GCC unroll 16
    for (size_t i = 0; i < N; ++i)
        masked[i] = m[i] & (0 - borrow);
    add<N>(r, diff, masked);
}

// Barrett reduction (HAC 14.42) of x (2N limbs) modulo m (N limbs, top limb
// non-zero) with mu = floor(2^(128N) / m) (N + 1 limbs). Constant-time.
template <size_t N>
constexpr void barrettReduce(uint64_t* r, const uint64_t* x, const uint64_t* m, const uint64_t* mu)
{
    constexpr size_t K = N + 1;
    // q3 = floor(floor(x / b^(N-1)) * mu / b^(N+1))
    uint64_t q2[2 * K] = {};
    const uint64_t* q1 = x + (N - 1);
    #pragma GCC unroll 16
    for (size_t i = 0; i < K; ++i) {
        uint64_t carry = 0;
        #pragma GCC unroll 16
        for (size_t j = 0; j < K; ++j) {
            const u128 t = u128(q1[i]) * mu[j] + q2[i + j] + carry;
            q2[i + j] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        q2[i + K] = carry;
    }
    const uint64_t* q3 = q2 + K;
    // r = (x - q3 * m) mod b^(N+1), less than 3m.
    uint64_t product[K] = {};
    #pragma GCC unroll 16
    for (size_t i = 0; i < K; ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; i + j < K && j < N; ++j) {
            const u128 t = u128(q3[i]) * m[j] + product[i + j] + carry;
            product[i + j] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        if (i + N < K)
            product[i + N] += carry;
    }
    uint64_t rem[K];
    sub<K>(rem, x, product);
    uint64_t wideM[K];
    copy<N>(wideM, m);
    wideM[N] = 0;
    for (int round = 0; round < 2; ++round) {
        uint64_t less[K];
        const uint64_t borrow = sub<K>(less, rem, wideM);
        select<K>(rem, 0 - borrow, rem, less);
    }
    copy<N>(r, rem);
}

// mu = floor(2^(128N) / m) for Barrett reduction, by shift and subtract.
// For building constant tables.
template <size_t N>
constexpr void barrettConstant(uint64_t* mu, const uint64_t* m)
{
    constexpr size_t K = N + 1;
    uint64_t rem[K] = {};
    uint64_t wideM[K] = {};
    copy<N>(wideM, m);
    #pragma GCC unroll 16
    for (size_t i = 0; i < K; ++i)
        mu[i] = 0;
    for (size_t position = 128 * N + 1; position-- > 0;) {
        // rem = 2 rem + (the bit of 2^(128N) at this position)
        uint64_t top = position == 128 * N ? 1 : 0;
        #pragma GCC unroll 16
        for (size_t i = 0; i < K; ++i) {
            const uint64_t w = rem[i];
            rem[i] = (w << 1) | top;
            top = w >> 63;
        }
        if (compare<K>(rem, wideM) >= 0) {
            sub<K>(rem, rem, wideM);
            if (position < 64 * K)
                mu[position / 64] |= uint64_t(1) << (position % 64);
        }
    }
}

// r = a^-1 mod m for an odd modulus m and 0 < a < m, by the binary extended
// Euclidean algorithm. Variable time: public values only. False when a is
// not invertible.
template <size_t N>
constexpr bool invertVartime(uint64_t* r, const uint64_t* a, const uint64_t* m)
{
    uint64_t u[N];
    uint64_t v[N];
    uint64_t x1[N];
    uint64_t x2[N];
    copy<N>(u, a);
    copy<N>(v, m);
    setWord<N>(x1, 1);
    setWord<N>(x2, 0);
    if (isZero<N>(u))
        return false;
    auto halveMod = [m](uint64_t* x) {
        uint64_t carry = 0;
        if (x[0] & 1)
            carry = add<N>(x, x, m);
        halve<N>(x, carry);
    };
    while (!isOne<N>(u) && !isOne<N>(v)) {
        while ((u[0] & 1) == 0) {
            halve<N>(u, 0);
            halveMod(x1);
        }
        while ((v[0] & 1) == 0) {
            halve<N>(v, 0);
            halveMod(x2);
        }
        if (compare<N>(u, v) >= 0) {
            sub<N>(u, u, v);
            subMod<N>(x1, x1, x2, m);
        } else {
            sub<N>(v, v, u);
            subMod<N>(x2, x2, x1, m);
        }
        if (isZero<N>(u) || isZero<N>(v))
            return false;
    }
    copy<N>(r, isOne<N>(u) ? x1 : x2);
    return true;
}

} // namespace vdgost::ec
