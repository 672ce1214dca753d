// Curve helpers of the GOST R 34.10 tests: the RFC 7091 test curves, which
// the library's table does not offer, and OpenSSL's generic prime-curve
// arithmetic over the same parameters as an independent implementation.
#pragma once

#include "GostTestSupport.h"
#include "OpensslOwners.h"

#include "ec_curve.h"
#include "vd_crypt_key.h"

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <memory>
#include <random>

namespace gosttest {

// id-GostR3410-2001-TestParamSet (RFC 7091 example 1) and the 512-bit test
// curve of RFC 7091 example 2; ids outside the public table.
const vdgost::ec::Curve& rfc7091Curve256();
const vdgost::ec::Curve& rfc7091Curve512();

// The seven curves of the table by id.
std::vector<int> allCurveIds();
std::string curveName(int id);

using Limbs = std::vector<uint64_t>; // kMaxLimbs, zero-extended

Limbs randomBelow(const vdgost::ec::Curve& curve, const uint64_t* bound, std::mt19937_64& random);
// Little-endian bytes of the coordinate length.
Bytes toBytes(const vdgost::ec::Curve& curve, const uint64_t* a);
Limbs fromBytes(const vdgost::ec::Curve& curve, const uint8_t* bytes);

using BnPtr = KestrixTest::Bignum;
using PointPtr = KestrixTest::EcPoint;

struct KeyDeleter {
    void operator()(vd_crypt_key_ctx* k) const { vd_crypt_key_free(k); }
};
using KeyPtr = std::unique_ptr<vd_crypt_key_ctx, KeyDeleter>;

// An empty GOST R 34.10 key object on a parameter set.
KeyPtr newKey(vd_crypt_ctx* handle, int paramset);
// The key's public point as the library exports it.
Bytes publicOf(vd_crypt_key_ctx* key);

BnPtr toBn(const uint64_t* limbs, size_t count);
Limbs fromBn(const BIGNUM* b);

// OpenSSL's EC_GROUP_new_curve_GFp over one curve record.
class OpenSslCurve {
public:
    explicit OpenSslCurve(const vdgost::ec::Curve& curve);
    // k P; false for the point at infinity.
    bool multiply(const uint64_t* k, const uint64_t* px, const uint64_t* py, Limbs& rx, Limbs& ry) const;
    // u G + v Q.
    bool multiplyJoint(const uint64_t* u, const uint64_t* v, const uint64_t* qx, const uint64_t* qy, Limbs& rx,
                       Limbs& ry) const;

private:
    PointPtr point(const uint64_t* x, const uint64_t* y) const;
    bool affine(const EC_POINT* p, Limbs& rx, Limbs& ry) const;

    const vdgost::ec::Curve& curve_;
    KestrixTest::EcGroup group_;
};

} // namespace gosttest
