// Points in Jacobian coordinates (x = X/Z^2, y = Y/Z^3; infinity is
// (1, 1, 0)) and the two scalar multiplications, for one field type.
#pragma once

#include "bytes.h"
#include "ec_field.h"

namespace vdgost::ec {

template <size_t N>
struct Jacobian {
    uint64_t x[N];
    uint64_t y[N];
    uint64_t z[N];
};

template <class F>
struct PointOps {
    static constexpr size_t N = F::N;
    using Point = Jacobian<N>;

    static void setInfinity(Point& r)
    {
        setWord<N>(r.x, 1);
        setWord<N>(r.y, 1);
        setWord<N>(r.z, 0);
    }

    static void fromAffine(Point& r, const uint64_t* x, const uint64_t* y)
    {
        copy<N>(r.x, x);
        copy<N>(r.y, y);
        setWord<N>(r.z, 1);
    }

    static bool onCurve(const Curve& c, const uint64_t* x, const uint64_t* y)
    {
        if (compare<N>(x, c.p) >= 0 || compare<N>(y, c.p) >= 0)
            return false;
        uint64_t left[N];
        uint64_t right[N];
        uint64_t t[N];
        F::sqr(left, y, c);
        F::sqr(right, x, c);
        F::add(right, right, c.a, c); // (x^2 + a) x + b
        F::mul(right, right, x, c);
        F::add(right, right, c.b, c);
        F::sub(t, left, right, c);
        return isZero<N>(t);
    }

    // r = 2a; the formulas keep Z = 0 for infinity and for points of order 2.
    static void dbl(Point& r, const Point& a, const Curve& c)
    {
        uint64_t m[N];
        uint64_t s[N];
        uint64_t t[N];
        uint64_t yy[N];
        if constexpr (F::aIsMinus3) {
            uint64_t zz[N];
            F::sqr(zz, a.z, c);
            F::sub(t, a.x, zz, c);
            F::add(m, a.x, zz, c);
            F::mul(m, m, t, c);
            F::add(t, m, m, c);
            F::add(m, t, m, c);
        } else {
            uint64_t z4[N];
            F::sqr(z4, a.z, c);
            F::sqr(z4, z4, c);
            F::mul(z4, z4, c.a, c);
            F::sqr(m, a.x, c);
            F::add(t, m, m, c);
            F::add(m, t, m, c);
            F::add(m, m, z4, c);
        }
        // S = 4XY^2, X' = M^2 - 2S, Y' = M(S - X') - 8Y^4, Z' = 2YZ.
        F::sqr(yy, a.y, c);
        F::mul(s, a.x, yy, c);
        F::add(s, s, s, c);
        F::add(s, s, s, c);
        uint64_t z[N];
        F::mul(z, a.y, a.z, c);
        F::add(r.z, z, z, c);
        F::sqr(t, m, c);
        F::sub(t, t, s, c);
        F::sub(r.x, t, s, c);
        F::sub(s, s, r.x, c);
        F::mul(s, s, m, c);
        F::sqr(yy, yy, c);
        F::add(yy, yy, yy, c);
        F::add(yy, yy, yy, c);
        F::add(yy, yy, yy, c);
        F::sub(r.y, s, yy, c);
    }

    struct Sums {
        uint64_t u1[N], h[N], s1[N], r[N];
    };

    // U1 = X1 Z2^2, H = X2 Z1^2 - U1, S1 = Y1 Z2^3, R = Y2 Z1^3 - S1.
    static void differences(Sums& d, const Point& a, const Point& b, const Curve& c)
    {
        uint64_t z1z1[N];
        uint64_t z2z2[N];
        uint64_t t[N];
        F::sqr(z1z1, a.z, c);
        F::sqr(z2z2, b.z, c);
        F::mul(d.u1, a.x, z2z2, c);
        F::mul(t, b.x, z1z1, c);
        F::sub(d.h, t, d.u1, c);
        F::mul(t, b.z, z2z2, c);
        F::mul(d.s1, a.y, t, c);
        F::mul(t, a.z, z1z1, c);
        F::mul(t, b.y, t, c);
        F::sub(d.r, t, d.s1, c);
    }

    // The sum from U1, S1, H and R, shared by the general and the mixed
    // formulas: X3 = R^2 - H^3 - 2 U1 H^2, Y3 = R (U1 H^2 - X3) - S1 H^3,
    // Z3 = H zProduct, where zProduct is Z1 Z2 (Z1 alone for an affine b).
    // out may be the point that gave zProduct's factors, not u1 or s1.
    static void sumFromParts(Point& out, const uint64_t* u1, const uint64_t* s1, const uint64_t* h, const uint64_t* r,
                             const uint64_t* zProduct, const Curve& c)
    {
        uint64_t hh[N];
        uint64_t hhh[N];
        uint64_t v[N];
        uint64_t t[N];
        F::sqr(hh, h, c);
        F::mul(hhh, hh, h, c);
        F::mul(v, u1, hh, c);
        F::sqr(t, r, c);
        F::sub(t, t, hhh, c);
        F::sub(t, t, v, c);
        F::sub(out.x, t, v, c);
        F::sub(v, v, out.x, c);
        F::mul(v, v, r, c);
        F::mul(t, s1, hhh, c);
        F::sub(out.y, v, t, c);
        F::mul(out.z, zProduct, h, c);
    }

    static void sumFromDifferences(Point& out, const Sums& d, const Point& a, const Point& b, const Curve& c)
    {
        uint64_t zProduct[N];
        F::mul(zProduct, a.z, b.z, c);
        sumFromParts(out, d.u1, d.s1, d.h, d.r, zProduct, c);
    }

    // a += b, with the special cases taken by branches: public points only.
    static void addVartime(Point& a, const Point& b, const Curve& c)
    {
        if (isZero<N>(b.z))
            return;
        if (isZero<N>(a.z)) {
            a = b;
            return;
        }
        Sums d;
        differences(d, a, b, c);
        if (isZero<N>(d.h)) {
            if (isZero<N>(d.r))
                dbl(a, a, c);
            else
                setInfinity(a);
            return;
        }
        sumFromDifferences(a, d, a, b, c);
    }

    // r = a + b for the ladder, where a and b never coincide (they differ by
    // the input point): the general formulas, with infinity operands chosen
    // by masks rather than branches.
    static void addLadder(Point& r, const Point& a, const Point& b, const Curve& c)
    {
        Sums d;
        differences(d, a, b, c);
        Point sum;
        sumFromDifferences(sum, d, a, b, c);
        const uint64_t aInfinite = zeroMask<N>(a.z);
        const uint64_t bInfinite = zeroMask<N>(b.z);
        selectPoint(sum, bInfinite, a, sum);
        selectPoint(r, aInfinite, b, sum);
    }

    static void selectPoint(Point& r, uint64_t mask, const Point& a, const Point& b)
    {
        select<N>(r.x, mask, a.x, b.x);
        select<N>(r.y, mask, a.y, b.y);
        select<N>(r.z, mask, a.z, b.z);
    }

    static void swapPoints(uint64_t mask, Point& a, Point& b)
    {
        swapIf<N>(mask, a.x, b.x);
        swapIf<N>(mask, a.y, b.y);
        swapIf<N>(mask, a.z, b.z);
    }

    template <bool ConstantTime>
    static bool toAffine(const Point& p, uint64_t* x, uint64_t* y, const Curve& c)
    {
        if (isZero<N>(p.z))
            return false;
        uint64_t zi[N];
        uint64_t zi2[N];
        if constexpr (ConstantTime) {
            F::invert(zi, p.z, c);
        } else if (!invertVartime<N>(zi, p.z, c.p)) {
            return false;
        }
        F::sqr(zi2, zi, c);
        F::mul(x, p.x, zi2, c);
        F::mul(zi2, zi2, zi, c);
        F::mul(y, p.y, zi2, c);
        wipe(zi, sizeof zi);
        wipe(zi2, sizeof zi2);
        return true;
    }

    // Montgomery ladder over the bit length of q: one addition and one
    // doubling per bit whatever the bits are; the swaps are masked.
    static bool multiply(const Curve& c, const uint64_t* k, const uint64_t* px, const uint64_t* py, uint64_t* rx,
                         uint64_t* ry)
    {
        Point r[2];
        setInfinity(r[0]);
        fromAffine(r[1], px, py);
        uint64_t swapped = 0;
        for (unsigned i = c.qBits; i-- > 0;) {
            const uint64_t b = 0 - uint64_t(bit(k, i));
            // Arrange (R_b, R_1-b) as (r[0], r[1]): R_1-b = R0 + R1, R_b = 2 R_b.
            swapPoints(b ^ swapped, r[0], r[1]);
            swapped = b;
            addLadder(r[1], r[0], r[1], c);
            dbl(r[0], r[0], c);
        }
        swapPoints(swapped, r[0], r[1]);
        const bool found = toAffine<true>(r[0], rx, ry, c);
        wipeObject(r);
        return found && onCurve(c, rx, ry);
    }

    // Width-w NAF of a public scalar: odd digits below 2^(w-1) in absolute
    // value, each followed by at least w - 1 zeros; returns the length.
    static constexpr unsigned kWindow = 5;
    static constexpr unsigned kOddMultiples = 1u << (kWindow - 2);
    static constexpr unsigned kMaxDigits = 64 * N + 1;

    static unsigned nafDigits(int8_t* digits, const uint64_t* k)
    {
        uint64_t t[N + 1];
        copy<N>(t, k);
        t[N] = 0;
        unsigned length = 0;
        while (!isZero<N + 1>(t)) {
            int digit = 0;
            if (t[0] & 1) {
                digit = int(t[0] & ((1u << kWindow) - 1));
                if (digit >= int(1u << (kWindow - 1)))
                    digit -= int(1u << kWindow);
                if (digit > 0)
                    subWord<N + 1>(t, t, uint64_t(digit));
                else
                    addWord<N + 1>(t, t, uint64_t(-digit));
            }
            digits[length++] = int8_t(digit);
            halve<N + 1>(t, 0);
        }
        return length;
    }

    // P, 3P, 5P, ... (2 kOddMultiples - 1) P.
    static void oddMultiples(Point* table, const uint64_t* x, const uint64_t* y, const Curve& c)
    {
        fromAffine(table[0], x, y);
        Point twice;
        dbl(twice, table[0], c);
        for (unsigned i = 1; i < kOddMultiples; ++i) {
            table[i] = table[i - 1];
            addVartime(table[i], twice, c);
        }
    }

    static void addDigit(Point& acc, const Point* table, int digit, const Curve& c)
    {
        if (digit > 0) {
            addVartime(acc, table[(digit - 1) / 2], c);
        } else if (digit < 0) {
            Point negated = table[(-digit - 1) / 2];
            uint64_t zero[N] = {};
            F::sub(negated.y, zero, negated.y, c);
            addVartime(acc, negated, c);
        }
    }

    // u G + v Q in one pass over the interleaved NAF digits of u and v;
    // public values only.
    static bool multiplyJoint(const Curve& c, const uint64_t* u, const uint64_t* v, const uint64_t* qx,
                              const uint64_t* qy, uint64_t* rx, uint64_t* ry)
    {
        int8_t uDigits[kMaxDigits];
        int8_t vDigits[kMaxDigits];
        const unsigned uLength = nafDigits(uDigits, u);
        const unsigned vLength = nafDigits(vDigits, v);
        Point gTable[kOddMultiples];
        Point qTable[kOddMultiples];
        oddMultiples(gTable, c.gx, c.gy, c);
        oddMultiples(qTable, qx, qy, c);
        Point acc;
        setInfinity(acc);
        for (unsigned i = uLength > vLength ? uLength : vLength; i-- > 0;) {
            dbl(acc, acc, c);
            if (i < uLength)
                addDigit(acc, gTable, uDigits[i], c);
            if (i < vLength)
                addDigit(acc, qTable, vDigits[i], c);
        }
        return toAffine<false>(acc, rx, ry, c);
    }

    static void reduce(uint64_t* r, const uint64_t* x, const Curve& c) { F::reduce(r, x, c); }
};

} // namespace vdgost::ec
