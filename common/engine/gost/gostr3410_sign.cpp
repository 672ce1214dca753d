/*
 * Signs and verifies caller-supplied digests with GOST R 34.10 keys. A signature is r followed by
 * s, each as long as the curve's scalar. Signing needs the private half and the handle's random
 * callback, and retries with a new k while a result is unusable; verifying needs the public point,
 * which is derived if the key has only the private half.
 */
#include "key_ctx.h"

#include "bytes.h"
#include "ec_scalar.h"
#include "handle.h"

namespace {

using namespace vdgost;
using namespace vdgost::ec;

constexpr int kSignTries = 32;

unsigned flagsOf(const vd_crypt_key_ctx* key)
{
    return __atomic_load_n(&key->flags, __ATOMIC_ACQUIRE);
}

// Secrets of one signature, wiped together.
struct SignState {
    uint64_t e[kMaxLimbs];
    // Must stay secret and never repeat: since s = r d + k e mod q, whoever learns k can solve for
    // d.
    uint64_t k[kMaxLimbs];
    uint64_t cx[kMaxLimbs];
    uint64_t cy[kMaxLimbs];
    uint64_t r[kMaxLimbs] = {};
    uint64_t s[kMaxLimbs] = {};
    uint64_t t[kMaxLimbs];
};

// One attempt with a fresh k: false when C, r or s comes out unusable.
bool signOnce(const Curve& curve, const uint64_t* d, SignState& st)
{
    if (!curve.ops->multiplyBase(curve, st.k, st.cx, st.cy))
        return false;
    reduceModQ(curve, st.r, st.cx, curve.limbs);
    if (isZeroScalar(curve, st.r))
        return false;
    // s = r d + k e mod q. With q = 11, r = 3, d = 4, k = 5, e = 3 this is 1 + 4 = 5; with e = 2
    // it is 1 + 10 = 0, and the caller has to draw another k.
    mulModQ(curve, st.s, st.r, d);
    mulModQ(curve, st.t, st.k, st.e);
    addModQ(curve, st.s, st.s, st.t);
    return !isZeroScalar(curve, st.s);
}

} // namespace

extern "C" {

int vd_crypt_sign(vd_crypt_key_ctx* key, const unsigned char* digest, size_t digest_length, unsigned char* output,
                  size_t* length)
{
    if (key == nullptr || digest == nullptr || length == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (key->algorithm != VD_CRYPT_KEY_GOSTR3410)
        return VD_CRYPT_UNSUPPORTED_ALG;
    if (!(flagsOf(key) & kVdCryptKeyPrivate))
        return VD_CRYPT_INVALID_KEY;
    if (key->handle->rng == nullptr)
        return VD_CRYPT_RNG_NOT_INITIALIZED;
    const Curve& curve = *key->curve;
    if (digest_length != curve.length)
        return VD_CRYPT_INVALID_LENGTH;
    const size_t stated = *length;
    *length = 2 * curve.length;
    if (output == nullptr)
        return VD_CRYPT_OK;
    if (stated < 2 * curve.length)
        return VD_CRYPT_INVALID_LENGTH;

    SignState st{};
    digestToScalar(curve, digest, st.e);
    int status = VD_CRYPT_COMPUTATION_FAILED;
    for (int attempt = 0; attempt < kSignTries; ++attempt) {
        // A failing generator ends the loop at once; only unusable results are retried.
        if (drawScalar(curve, key->handle->rng, st.k) != VD_CRYPT_OK) {
            status = VD_CRYPT_RNG_ERROR;
            break;
        }
        if (signOnce(curve, key->d, st)) {
            bytesFromLimbs(output, curve.length, st.r);
            bytesFromLimbs(output + curve.length, curve.length, st.s);
            status = VD_CRYPT_OK;
            break;
        }
    }
    wipeObject(st);
    return status;
}

int vd_crypt_verify(vd_crypt_key_ctx* key, const unsigned char* digest, size_t digest_length,
                    const unsigned char* signature, size_t signature_length)
{
    if (key == nullptr || digest == nullptr || signature == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (key->algorithm != VD_CRYPT_KEY_GOSTR3410)
        return VD_CRYPT_UNSUPPORTED_ALG;
    const int status = vd_crypt_key_need_public(key);
    if (status != VD_CRYPT_OK)
        return status;
    const Curve& curve = *key->curve;
    if (digest_length != curve.length || signature_length != 2 * curve.length)
        return VD_CRYPT_INVALID_LENGTH;

    uint64_t r[kMaxLimbs] = {};
    uint64_t s[kMaxLimbs] = {};
    limbsFromBytes(r, curve.limbs, signature, curve.length);
    limbsFromBytes(s, curve.limbs, signature + curve.length, curve.length);
    // Both must lie in 1 to q - 1. A zero r would break the subtraction for z2 below, and without
    // the upper bound r + q could pass as a second form of the same signature.
    if (isZeroScalar(curve, r) || isZeroScalar(curve, s) || compareScalars(curve, r, curve.q) >= 0 ||
        compareScalars(curve, s, curve.q) >= 0)
        return VD_CRYPT_INVALID_SIGNATURE;

    uint64_t e[kMaxLimbs] = {};
    uint64_t v[kMaxLimbs] = {};
    uint64_t z1[kMaxLimbs] = {};
    uint64_t z2[kMaxLimbs] = {};
    digestToScalar(curve, digest, e);
    if (!invertModQ(curve, v, e))
        return VD_CRYPT_COMPUTATION_FAILED;
    // z1 G + z2 Q = (s - r d) v G = k G, the signer's point. Continuing the small example with s =
    // 5: v = 4, z1 = 9, r v = 1, z2 = 10, and 9 + 10 * 4 = 49 = 5 mod 11, which is k.
    mulModQ(curve, z1, s, v);
    mulModQ(curve, z2, r, v);
    // z2 = q - r v mod q; r v is not 0 mod q since q is prime.
    sub<kMaxLimbs>(z2, curve.q, z2);

    uint64_t cx[kMaxLimbs] = {};
    uint64_t cy[kMaxLimbs] = {};
    if (!curve.ops->multiplyJoint(curve, z1, z2, key->x, key->y, cx, cy))
        return VD_CRYPT_COMPUTATION_FAILED;
    uint64_t rCheck[kMaxLimbs] = {};
    // The signer reduced the x coordinate too, so an unreduced comparison would reject good
    // signatures whose x is q or more.
    reduceModQ(curve, rCheck, cx, curve.limbs);
    return compareScalars(curve, rCheck, r) == 0 ? VD_CRYPT_OK : VD_CRYPT_INVALID_SIGNATURE;
}

} // extern "C"
