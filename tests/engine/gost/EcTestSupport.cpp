/*
 * Supplies the curve tests with two extra curves, random scalars, key helpers and an independent
 * reference built on OpenSSL. Numbers travel as arrays of 64-bit limbs, lowest first, and cross to
 * OpenSSL through little-endian bytes in toBn and back in fromBn. OpenSslCurve sets up a group
 * from a curve's parameters, multiplies there and hands back affine coordinates, returning false
 * for infinity just as the engine's own routines do. Checks in these helpers use EXPECT, so a
 * failed library call marks the running test as failed but does not stop it.
 */
#include "EcTestSupport.h"

#include "ec_fixed_base.h"
#include "ec_scalar.h"
#include "vd_crypt.h"

#include <gtest/gtest.h>

namespace gosttest {

using namespace vdgost::ec;

namespace {

// The hexadecimal strings are p, a, b, q and the base point's x and y, highest digit first. p is
// 2^255 + 0x431, and the constant given to ReducePlusC is that same 0x431, so the two must change
// together.
constexpr Curve kTest256 = makeCurve<4>(
    {1001, 1,
     "8000000000000000000000000000000000000000000000000000000000000431",
     "7",
     "5FBFF498AA938CE739B8E022FBAFEF40563F6E6A3472FC2A514C0CE9DAE23B7E",
     "8000000000000000000000000000000150FE8A1892976154C59CFC193ACCF5B3",
     "2",
     "08E2A8A0E65147D4BD6316030E16D19C85C97F0A9CA267122B96ABBCEA7E8FC8"},
    &kCurveOps<Field<4, ReducePlusC<0x431>, false>>);

// This p is not close to a power of two, so the curve uses the generic Barrett reduction. Each
// pair of adjacent literals joins into one number of 128 digits.
constexpr Curve kTest512 = makeCurve<8>(
    {1002, 1,
     "4531ACD1FE0023C7550D267B6B2FEE80922B14B2FFB90F04D4EB7C09B5D2D15D"
     "F1D852741AF4704A0458047E80E4546D35B8336FAC224DD81664BBF528BE6373",
     "7",
     "1CFF0806A31116DA29D8CFA54E57EB748BC5F377E49400FDD788B649ECA1AC43"
     "61834013B2AD7322480A89CA58E0CF74BC9E540C2ADD6897FAD0A3084F302ADC",
     "4531ACD1FE0023C7550D267B6B2FEE80922B14B2FFB90F04D4EB7C09B5D2D15D"
     "A82F2D7ECB1DBAC719905C5EECC423F1D86E25EDBE23C595D644AAF187E6E6DF",
     "24D19CC64572EE30F396BF6EBBFD7A6C5213B3B3D7057CC825F91093A68CD762"
     "FD60611262CD838DC6B60AA7EEE804E28BC849977FAC33B4B530F1B120248A9A",
     "2BB312A43BD2CE6E0D020613C857ACDDCFBF061E91E5F2C3F32447C259F39B2C"
     "83AB156D77F1496BF7EB3351E1EE4E43DC1A18B91B24640B6DBB92CB1ADD371E"},
    &kCurveOps<Field<8, ReduceBarrett, false>>);

using BnCtxPtr = KestrixTest::BnCtx;

} // namespace

const Curve& rfc7091Curve256()
{
    return kTest256;
}

const Curve& rfc7091Curve512()
{
    return kTest512;
}

// Drives the parameterised suite and the check of the exported numbers. An id added here should
// get a case in curveName too, or its tests run under the fallback name.
std::vector<int> allCurveIds()
{
    return {VD_CRYPT_TC26_256_A, VD_CRYPT_CRYPTOPRO_A, VD_CRYPT_CRYPTOPRO_B, VD_CRYPT_CRYPTOPRO_C,
            VD_CRYPT_TC26_512_A, VD_CRYPT_TC26_512_B, VD_CRYPT_TC26_512_C};
}

std::string curveName(int id)
{
    switch (id) {
    case VD_CRYPT_TC26_256_A: return "tc26_256_A";
    case VD_CRYPT_CRYPTOPRO_A: return "CryptoPro_A";
    case VD_CRYPT_CRYPTOPRO_B: return "CryptoPro_B";
    case VD_CRYPT_CRYPTOPRO_C: return "CryptoPro_C";
    case VD_CRYPT_TC26_512_A: return "tc26_512_A";
    case VD_CRYPT_TC26_512_B: return "tc26_512_B";
    case VD_CRYPT_TC26_512_C: return "tc26_512_C";
    // Includes the id, so names stay distinct for curves without a case of their own.
    default: return "curve" + std::to_string(id);
    }
}

// Draws by rejection: random limbs are cut to the bit length of bound and drawn again until they
// fall below it. At least half of all candidates pass, since bound has its top bit set at that
// length. The bound must not be zero, as no value lies below it and the loop would not end; the
// result itself may be zero.
Limbs randomBelow(const Curve& curve, const uint64_t* bound, std::mt19937_64& random)
{
    Limbs r(kMaxLimbs, 0);
    unsigned bits = 0;
    for (size_t i = curve.limbs; i-- > 0 && bits == 0;) {
        // The zero test comes first because __builtin_clzll is undefined for 0. A top limb with
        // one leading zero bit gives 64 * 3 + 64 - 1 = 255 bits on a four-limb curve.
        if (bound[i] != 0)
            bits = unsigned(64 * i + 64 - __builtin_clzll(bound[i]));
    }
    do {
        for (size_t i = 0; i < curve.limbs; ++i)
            r[i] = random();
        for (size_t i = 0; i < curve.limbs; ++i) {
            // For 255 bits, limb 3 is masked to its low 63 bits. For 256 bits neither branch
            // applies and the limb stays whole, which avoids an undefined shift by 64.
            if (64 * i >= bits)
                r[i] = 0;
            else if (64 * i + 64 > bits)
                r[i] &= (uint64_t(1) << (bits - 64 * i)) - 1;
        }
    } while (compareScalars(curve, r.data(), bound) >= 0);
    return r;
}

// Yields exactly curve.length bytes, so comparisons made through it ignore any limbs above the
// curve's size.
Bytes toBytes(const Curve& curve, const uint64_t* a)
{
    Bytes out(curve.length);
    bytesFromLimbs(out.data(), out.size(), a);
    return out;
}

Limbs fromBytes(const Curve& curve, const uint8_t* bytes)
{
    Limbs r(kMaxLimbs, 0);
    limbsFromBytes(r.data(), curve.limbs, bytes, curve.length);
    return r;
}

BnPtr toBn(const uint64_t* limbs, size_t count)
{
    Bytes le(8 * count);
    bytesFromLimbs(le.data(), le.size(), limbs);
    return BnPtr(BN_lebin2bn(le.data(), int(le.size()), nullptr));
}

// Converts through twice kMaxLimbs and then keeps the lower half, so the value passed in must fit
// in kMaxLimbs limbs or its top is lost.
Limbs fromBn(const BIGNUM* b)
{
    Bytes le(8 * kMaxLimbs * 2, 0);
    EXPECT_GT(BN_bn2lebinpad(b, le.data(), int(le.size())), 0);
    Limbs r(2 * kMaxLimbs, 0);
    limbsFromBytes(r.data(), r.size(), le.data(), le.size());
    r.resize(kMaxLimbs);
    return r;
}

OpenSslCurve::OpenSslCurve(const Curve& curve) : curve_(curve)
{
    BnCtxPtr ctx(BN_CTX_new());
    BnPtr p = toBn(curve.p, curve.limbs);
    BnPtr a = toBn(curve.a, curve.limbs);
    BnPtr b = toBn(curve.b, curve.limbs);
    group_.reset(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
    EXPECT_NE(group_, nullptr);
    // point() works on group_, so the group has to exist before the base point can be made, and
    // the generator can be set only after that.
    PointPtr g = point(curve.gx, curve.gy);
    BnPtr q = toBn(curve.q, curve.limbs);
    BnPtr h(BN_new());
    BN_set_word(h.get(), curve.cofactor);
    EXPECT_EQ(EC_GROUP_set_generator(group_.get(), g.get(), q.get(), h.get()), 1);
}

// OpenSSL refuses coordinates that are not on the curve, which shows up here as a failed
// expectation.
PointPtr OpenSslCurve::point(const uint64_t* x, const uint64_t* y) const
{
    PointPtr pt(EC_POINT_new(group_.get()));
    BnPtr bx = toBn(x, curve_.limbs);
    BnPtr by = toBn(y, curve_.limbs);
    EXPECT_EQ(EC_POINT_set_affine_coordinates(group_.get(), pt.get(), bx.get(), by.get(), nullptr), 1);
    return pt;
}

bool OpenSslCurve::affine(const EC_POINT* p, Limbs& rx, Limbs& ry) const
{
    // Infinity has no affine coordinates, so it is caught before they are requested, and rx and ry
    // keep their old contents.
    if (EC_POINT_is_at_infinity(group_.get(), p))
        return false;
    BnPtr x(BN_new());
    BnPtr y(BN_new());
    EXPECT_EQ(EC_POINT_get_affine_coordinates(group_.get(), p, x.get(), y.get(), nullptr), 1);
    rx = fromBn(x.get());
    ry = fromBn(y.get());
    return true;
}

bool OpenSslCurve::multiply(const uint64_t* k, const uint64_t* px, const uint64_t* py, Limbs& rx, Limbs& ry) const
{
    PointPtr p = point(px, py);
    PointPtr r(EC_POINT_new(group_.get()));
    BnPtr bk = toBn(k, curve_.limbs);
    // The null third argument leaves out the generator's term, so the result is k P alone.
    EXPECT_EQ(EC_POINT_mul(group_.get(), r.get(), nullptr, p.get(), bk.get(), nullptr), 1);
    return affine(r.get(), rx, ry);
}

bool OpenSslCurve::multiplyJoint(const uint64_t* u, const uint64_t* v, const uint64_t* qx, const uint64_t* qy,
                                 Limbs& rx, Limbs& ry) const
{
    PointPtr q = point(qx, qy);
    PointPtr r(EC_POINT_new(group_.get()));
    BnPtr bu = toBn(u, curve_.limbs);
    BnPtr bv = toBn(v, curve_.limbs);
    // bu goes with the generator set in the constructor and bv with q, which gives u G + v Q in
    // one call.
    EXPECT_EQ(EC_POINT_mul(group_.get(), r.get(), bu.get(), q.get(), bv.get(), nullptr), 1);
    return affine(r.get(), rx, ry);
}

// The returned KeyPtr takes over the new key context, so callers do not free it themselves.
KeyPtr newKey(vd_crypt_ctx* handle, int paramset)
{
    vd_crypt_key_ctx* k = nullptr;
    EXPECT_EQ(vd_crypt_key_new(handle, VD_CRYPT_KEY_GOSTR3410, paramset, &k), VD_CRYPT_OK);
    return KeyPtr(k);
}

Bytes publicOf(vd_crypt_key_ctx* key)
{
    Bytes out(128);
    // Carries the buffer's capacity into the call and the key's real size out of it, to which the
    // vector is then cut. 128 bytes leave room for two coordinates of 64 bytes.
    size_t length = out.size();
    EXPECT_EQ(vd_crypt_key_get_public(key, out.data(), &length), VD_CRYPT_OK);
    out.resize(length);
    return out;
}

} // namespace gosttest
