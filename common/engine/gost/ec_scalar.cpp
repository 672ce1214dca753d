/*
 * Converts byte strings to little-endian 64-bit limbs and computes on them modulo the curve's q,
 * picking the four- or eight-limb routines at run time. Random draws and digests share one path:
 * bytes to limbs, Barrett reduction, then handling of results that are too small. Callers own the
 * result arrays, which must hold the curve's limb count. Double-width intermediates are wiped
 * before return.
 */
#include "ec_scalar.h"

#include "bytes.h"

#include <type_traits>

namespace vdgost::ec {
namespace {

constexpr int kDrawTries = 32;

// Runs fn with the curve's limb count as a compile-time constant.
template <class Fn>
decltype(auto) withLimbs(const Curve& curve, Fn&& fn)
{
    // Both calls must return the same type, or decltype(auto) cannot be deduced. Any count other
    // than 4 runs as 8 limbs.
    if (curve.limbs == 4)
        return fn(std::integral_constant<size_t, 4>{});
    return fn(std::integral_constant<size_t, 8>{});
}

} // namespace

void limbsFromBytes(uint64_t* r, size_t limbs, const uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i < limbs; ++i)
        r[i] = 0;
    // Bytes beyond 8 * limbs are dropped; bytes[9] lands in r[1], shifted left by 8.
    for (size_t i = 0; i < length && i < 8 * limbs; ++i)
        r[i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
}

void bytesFromLimbs(uint8_t* out, size_t length, const uint64_t* a)
{
    for (size_t i = 0; i < length; ++i)
        out[i] = uint8_t(a[i / 8] >> (8 * (i % 8)));
}

void reduceModQ(const Curve& curve, uint64_t* r, const uint64_t* x, size_t limbs)
{
    withLimbs(curve, [&](auto n) {
        constexpr size_t N = decltype(n)::value;
        // Zero-filled because the reduction reads the full double width, while callers may pass
        // fewer limbs.
        uint64_t wide[2 * N] = {};
        for (size_t i = 0; i < limbs && i < 2 * N; ++i)
            wide[i] = x[i];
        barrettReduce<N>(r, wide, curve.q, curve.qMu);
        wipe(wide, sizeof wide);
    });
}

void mulModQ(const Curve& curve, uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    withLimbs(curve, [&](auto n) {
        constexpr size_t N = decltype(n)::value;
        uint64_t wide[2 * N];
        mulWide<N>(wide, a, b);
        barrettReduce<N>(r, wide, curve.q, curve.qMu);
        wipe(wide, sizeof wide);
    });
}

void addModQ(const Curve& curve, uint64_t* r, const uint64_t* a, const uint64_t* b)
{
    withLimbs(curve, [&](auto n) { addMod<decltype(n)::value>(r, a, b, curve.q); });
}

bool invertModQ(const Curve& curve, uint64_t* r, const uint64_t* a)
{
    return withLimbs(curve, [&](auto n) { return invertVartime<decltype(n)::value>(r, a, curve.q); });
}

bool isZeroScalar(const Curve& curve, const uint64_t* a)
{
    return withLimbs(curve, [&](auto n) { return isZero<decltype(n)::value>(a); });
}

int compareScalars(const Curve& curve, const uint64_t* a, const uint64_t* b)
{
    return withLimbs(curve, [&](auto n) { return compare<decltype(n)::value>(a, b); });
}

bool isPublicPoint(const Curve& curve, const uint64_t* x, const uint64_t* y)
{
    if (!curve.ops->onCurve(curve, x, y))
        return false;
    return withLimbs(curve, [&](auto n) {
        constexpr size_t N = decltype(n)::value;
        // G and -G share gx, so a different x already rules out both.
        if (!equal<N>(x, curve.gx))
            return true;
        uint64_t minusY[N];
        sub<N>(minusY, curve.p, curve.gy);
        return !equal<N>(y, curve.gy) && !equal<N>(y, minusY);
    });
}

int drawScalar(const Curve& curve, vd_crypt_rng_fn rng, uint64_t* k)
{
    uint8_t buffer[8 * kMaxLimbs + 8];
    uint64_t wide[kMaxLimbs + 1];
    // One extra limb: a four-limb curve draws 40 bytes per attempt.
    const size_t limbs = curve.limbs + 1;
    int status = VD_CRYPT_RNG_ERROR;
    for (int attempt = 0; attempt < kDrawTries; ++attempt) {
        if (rng(buffer, 8 * limbs) != 0)
            break;
        limbsFromBytes(wide, limbs, buffer, 8 * limbs);
        reduceModQ(curve, k, wide, limbs);
        const bool zeroOrOne = withLimbs(curve, [&](auto n) {
            constexpr size_t N = decltype(n)::value;
            uint64_t t[N];
            copy<N>(t, k);
            // Clearing bit 0 turns both 0 and 1 into 0, while 2 and 3 become 2, so one zero test
            // rejects exactly the two unwanted values.
            t[0] &= ~uint64_t(1);
            return isZero<N>(t);
        });
        if (!zeroOrOne) {
            status = VD_CRYPT_OK;
            break;
        }
    }
    // Success, source failure and exhausted tries all pass here. On an error k may be unwritten or
    // hold a rejected 0 or 1.
    wipe(buffer, sizeof buffer);
    wipe(wide, sizeof wide);
    return status;
}

void digestToScalar(const Curve& curve, const uint8_t* digest, uint64_t* e)
{
    uint64_t limbs[kMaxLimbs];
    limbsFromBytes(limbs, curve.limbs, digest, curve.length);
    reduceModQ(curve, e, limbs, curve.limbs);
    // Also reached by a nonzero digest that is a multiple of q.
    if (isZeroScalar(curve, e))
        e[0] = 1;
}

} // namespace vdgost::ec
