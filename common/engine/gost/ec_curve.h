// The curve table of GOST R 34.10-2012: the short Weierstrass curves
// y^2 = x^3 + ax + b over GF(p) with their base point, subgroup order and the
// routines chosen for their form.
#pragma once

#include "ec_bignum.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vdgost::ec {

struct Curve;

// Affine points are (x, y) limb arrays. A multiplication that ends at the
// point at infinity, or off the curve, reports false.
struct CurveOps {
    // r = x mod p for a double-length x: the curve's own reduction.
    void (*reduce)(uint64_t* r, const uint64_t* x, const Curve& curve);
    // k * P by the Montgomery ladder; constant-time in k.
    bool (*multiply)(const Curve& curve, const uint64_t* k, const uint64_t* px, const uint64_t* py, uint64_t* rx,
                     uint64_t* ry);
    // k * G for 0 < k < q from the curve's fixed-base table; constant-time
    // in k.
    bool (*multiplyBase)(const Curve& curve, const uint64_t* k, uint64_t* rx, uint64_t* ry);
    // u * G + v * Q in one pass; public values only.
    bool (*multiplyJoint)(const Curve& curve, const uint64_t* u, const uint64_t* v, const uint64_t* qx,
                          const uint64_t* qy, uint64_t* rx, uint64_t* ry);
    // x, y below p and on the curve.
    bool (*onCurve)(const Curve& curve, const uint64_t* x, const uint64_t* y);
};

struct Curve {
    int id;
    unsigned limbs;  // 4 or 8
    unsigned length; // coordinate length in bytes
    unsigned qBits;
    unsigned cofactor;
    uint64_t p[kMaxLimbs];
    uint64_t a[kMaxLimbs];
    uint64_t b[kMaxLimbs];
    uint64_t q[kMaxLimbs];
    uint64_t gx[kMaxLimbs];
    uint64_t gy[kMaxLimbs];
    // Barrett constants floor(2^(128 limbs) / m) of p and q.
    uint64_t pMu[kMaxLimbs + 1];
    uint64_t qMu[kMaxLimbs + 1];
    const CurveOps* ops;
};

// Big-endian hexadecimal, as the standards print the parameters.
constexpr void limbsFromHex(uint64_t* r, size_t limbs, std::string_view hex)
{
    for (size_t i = 0; i < limbs; ++i)
        r[i] = 0;
    size_t position = 0;
    for (size_t i = hex.size(); i-- > 0; ++position) {
        const char c = hex[i];
        const uint64_t digit = c >= '0' && c <= '9'   ? uint64_t(c - '0')
                               : c >= 'a' && c <= 'f' ? uint64_t(c - 'a' + 10)
                                                      : uint64_t(c - 'A' + 10);
        r[position / 16] |= digit << (4 * (position % 16));
    }
}

struct CurveParameters {
    int id;
    unsigned cofactor;
    std::string_view p, a, b, q, x, y;
};

template <size_t N>
constexpr Curve makeCurve(const CurveParameters& parameters, const CurveOps* ops)
{
    Curve c{};
    c.id = parameters.id;
    c.limbs = unsigned(N);
    c.length = unsigned(8 * N);
    c.cofactor = parameters.cofactor;
    limbsFromHex(c.p, N, parameters.p);
    limbsFromHex(c.a, N, parameters.a);
    limbsFromHex(c.b, N, parameters.b);
    limbsFromHex(c.q, N, parameters.q);
    limbsFromHex(c.gx, N, parameters.x);
    limbsFromHex(c.gy, N, parameters.y);
    c.qBits = bitLength<N>(c.q);
    barrettConstant<N>(c.pMu, c.p);
    barrettConstant<N>(c.qMu, c.q);
    c.ops = ops;
    return c;
}

// One of the seven supported curves; null for another id.
const Curve* findCurve(int id);

} // namespace vdgost::ec
