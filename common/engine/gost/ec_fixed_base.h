// Multiples of a curve's base point G by a fixed-base comb: for a window
// width w the table holds the odd multiples 1, 3, ..., 2^w - 1 of
// 2^(w i) G in affine form, built once per curve at first use. An odd
// scalar is written as signed odd digits, one per window, so that k G is a
// sum of one table entry per window: no doublings, and no digit is ever
// zero. Every lookup reads the whole row and keeps the wanted entry by
// masks; nothing branches on or indexes by the scalar.
#pragma once

#include "ec_point.h"

namespace vdgost::ec {

template <class F>
struct FixedBase {
    static constexpr size_t N = F::N;
    using Ops = PointOps<F>;
    using Point = typename Ops::Point;

    static constexpr unsigned kWidth = 5;
    static constexpr unsigned kEntries = 1u << (kWidth - 1);
    // ceil((n + 1) / w) windows cover an n-bit scalar with a final digit
    // below 2^w; n is at most 64N.
    static constexpr unsigned kMaxWindows = (64 * N + kWidth) / kWidth;

    struct Affine {
        uint64_t x[N];
        uint64_t y[N];
    };

    struct Table {
        unsigned windows;
        Affine entry[kMaxWindows][kEntries];
    };

    static unsigned windowsFor(const Curve& c) { return (c.qBits + kWidth) / kWidth; }

    // Below this window the running sum can equal neither the entry added
    // nor its negative, nor be infinity: the sum of the lower digits is
    // under 2^(w i) in absolute value, the entry at least that, and both
    // together under 2^(w (i + 1)) <= 2^(n - 1) < q. The windows from here
    // on take the complete addition.
    static unsigned firstCompleteWindow(const Curve& c) { return (c.qBits - 1) / kWidth; }

    // The affine forms of a row of points with one inversion (public
    // values: the table is built from G alone).
    static void rowToAffine(Affine* out, const Point* row, const Curve& c)
    {
        uint64_t prefix[kEntries][N];
        copy<N>(prefix[0], row[0].z);
        for (unsigned j = 1; j < kEntries; ++j)
            F::mul(prefix[j], prefix[j - 1], row[j].z, c);
        uint64_t inverse[N];
        invertVartime<N>(inverse, prefix[kEntries - 1], c.p);
        for (unsigned j = kEntries; j-- > 0;) {
            uint64_t zi[N];
            if (j > 0) {
                F::mul(zi, inverse, prefix[j - 1], c);
                F::mul(inverse, inverse, row[j].z, c);
            } else {
                copy<N>(zi, inverse);
            }
            uint64_t zi2[N];
            F::sqr(zi2, zi, c);
            F::mul(out[j].x, row[j].x, zi2, c);
            F::mul(zi2, zi2, zi, c);
            F::mul(out[j].y, row[j].y, zi2, c);
        }
    }

    static void build(Table& t, const Curve& c)
    {
        t.windows = windowsFor(c);
        Point base;
        Ops::fromAffine(base, c.gx, c.gy);
        for (unsigned i = 0; i < t.windows; ++i) {
            Point row[kEntries];
            Point twice;
            Ops::dbl(twice, base, c);
            row[0] = base;
            for (unsigned j = 1; j < kEntries; ++j) {
                row[j] = row[j - 1];
                Ops::addVartime(row[j], twice, c);
            }
            rowToAffine(t.entry[i], row, c);
            for (unsigned s = 0; s < kWidth; ++s)
                Ops::dbl(base, base, c);
        }
    }

    // The table of the first curve that asks on this field type; the magic
    // static builds it once under the runtime's lock. Another curve on the
    // same field type gets none and takes the ladder.
    static const Table* table(const Curve& c)
    {
        static Table storage;
        static const Curve* const owner = (build(storage, c), &c);
        return owner == &c ? &storage : nullptr;
    }

    static uint64_t equalMask(uint64_t a, uint64_t b) { return 0 - (((a ^ b) - 1) >> 63); }

    // entry = row[index] with the y coordinate negated under the mask.
    static void lookup(Affine& entry, const Affine* row, uint64_t index, uint64_t negate, const Curve& c)
    {
        setWord<N>(entry.x, 0);
        setWord<N>(entry.y, 0);
        for (unsigned j = 0; j < kEntries; ++j) {
            const uint64_t mask = equalMask(j, index);
            #pragma GCC unroll 16
            for (size_t l = 0; l < N; ++l) {
                entry.x[l] |= row[j].x[l] & mask;
                entry.y[l] |= row[j].y[l] & mask;
            }
        }
        uint64_t zero[N] = {};
        uint64_t negated[N];
        F::sub(negated, zero, entry.y, c);
        select<N>(entry.y, negate, negated, entry.y);
    }

    struct MixedSum {
        Point sum;
        uint64_t h[N];
        uint64_t r[N];
    };

    // acc + (x2, y2) by the mixed formulas (Z2 = 1): H = X2 Z1^2 - X1,
    // R = Y2 Z1^3 - Y1, and the general sum with U1 = X1, S1 = Y1.
    static void addMixed(MixedSum& m, const Point& a, const Affine& b, const Curve& c)
    {
        uint64_t z1z1[N];
        uint64_t t[N];
        F::sqr(z1z1, a.z, c);
        F::mul(t, b.x, z1z1, c);
        F::sub(m.h, t, a.x, c);
        F::mul(t, a.z, z1z1, c);
        F::mul(t, b.y, t, c);
        F::sub(m.r, t, a.y, c);
        Ops::sumFromParts(m.sum, a.x, a.y, m.h, m.r, a.z, c);
    }

    // The same, correct for every operand: infinity takes the entry, equal
    // points their doubling; chosen by masks.
    static void addComplete(Point& acc, const Affine& b, const Curve& c)
    {
        MixedSum m;
        addMixed(m, acc, b, c);
        Point entry;
        Ops::fromAffine(entry, b.x, b.y);
        Point twice;
        Ops::dbl(twice, entry, c);
        const uint64_t same = zeroMask<N>(m.h) & zeroMask<N>(m.r);
        const uint64_t infinite = zeroMask<N>(acc.z);
        Ops::selectPoint(m.sum, same, twice, m.sum);
        Ops::selectPoint(acc, infinite, entry, m.sum);
        wipeObject(m);
        wipeObject(entry);
        wipeObject(twice);
    }

    // r >>= kWidth.
    static void shiftWindow(uint64_t* r)
    {
        #pragma GCC unroll 16
        for (size_t i = 0; i + 1 < N; ++i)
            r[i] = (r[i] >> kWidth) | (r[i + 1] << (64 - kWidth));
        r[N - 1] >>= kWidth;
    }

    // k G for 0 < k < q; constant-time in k. False when the result is
    // infinity (k = 0 or q).
    static bool multiply(const Curve& c, const uint64_t* k, uint64_t* rx, uint64_t* ry)
    {
        const Table* t = table(c);
        if (t == nullptr)
            return Ops::multiply(c, k, c.gx, c.gy, rx, ry);
        // An even k becomes q - k, which is odd; its result is negated.
        const uint64_t even = (k[0] & 1) - 1;
        uint64_t rest[N];
        uint64_t flipped[N];
        sub<N>(flipped, c.q, k);
        select<N>(rest, even, flipped, k);

        constexpr uint64_t kDigitMask = (uint64_t(2) << kWidth) - 1;
        const unsigned complete = firstCompleteWindow(c);
        Point acc;
        Affine entry;
        for (unsigned i = 0; i < t->windows; ++i) {
            // Signed odd digit d = (low w + 1 bits) - 2^w; then
            // rest = (rest - d) / 2^w, odd again. The last digit is the rest.
            uint64_t digit;
            if (i + 1 < t->windows) {
                digit = (rest[0] & kDigitMask) - (uint64_t(1) << kWidth);
                shiftWindow(rest);
                rest[0] |= 1;
            } else {
                digit = rest[0];
            }
            const uint64_t negative = 0 - (digit >> 63);
            const uint64_t magnitude = (digit ^ negative) - negative;
            lookup(entry, t->entry[i], magnitude >> 1, negative, c);
            if (i == 0) {
                Ops::fromAffine(acc, entry.x, entry.y);
            } else if (i < complete) {
                MixedSum m;
                addMixed(m, acc, entry, c);
                acc = m.sum;
                wipeObject(m);
            } else {
                addComplete(acc, entry, c);
            }
        }
        const bool found = Ops::template toAffine<true>(acc, rx, ry, c);
        uint64_t negated[N] = {};
        if (found) {
            F::sub(negated, negated, ry, c);
            select<N>(ry, even, negated, ry);
        }
        wipeObject(acc);
        wipeObject(entry);
        wipe(rest, sizeof rest);
        wipe(flipped, sizeof flipped);
        wipe(negated, sizeof negated);
        return found && Ops::onCurve(c, rx, ry);
    }
};

template <class F>
inline constexpr CurveOps kCurveOps = {PointOps<F>::reduce, PointOps<F>::multiply, FixedBase<F>::multiply,
                                       PointOps<F>::multiplyJoint, PointOps<F>::onCurve};

} // namespace vdgost::ec
