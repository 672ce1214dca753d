/*
 * Derives a shared secret from one side's private key and the other side's public point.
 * vd_crypt_vko checks its arguments and has outputLengthOf match the digest to the curve, so a
 * size query returns before any secret arithmetic. It then multiplies the peer's point by the
 * product of private scalar, UKM and cofactor, and hashes the resulting coordinates. The
 * intermediate values sit in one AgreementState, which is wiped once the multiplication has
 * succeeded or failed.
 */
#include "key_ctx.h"

#include "bytes.h"
#include "ec_scalar.h"
#include "vd_crypt_digest.h"

namespace {

using namespace vdgost;
using namespace vdgost::ec;

// The digest length for a curve's coordinate length, or a status.
int outputLengthOf(int type, size_t coordinate, size_t* outputLength)
{
    // Streebog-512 needs a 64-byte curve and the GOST R 34.11-94 digests a 32-byte one;
    // Streebog-256 passes with both.
    if (type == VD_CRYPT_STREEBOG_512 && coordinate == 32)
        return VD_CRYPT_INVALID_ARGUMENT;
    if ((type == VD_CRYPT_GOSTR3411_94_CRYPTOPRO || type == VD_CRYPT_GOSTR3411_94_TEST) && coordinate == 64)
        return VD_CRYPT_INVALID_ARGUMENT;
    const size_t size = vd_crypt_digest_size(type);
    if (size == 0)
        return VD_CRYPT_BAD_ALG;
    *outputLength = size;
    return VD_CRYPT_OK;
}

struct AgreementState {
    uint64_t ukm[kMaxLimbs];
    uint64_t t[kMaxLimbs];
    uint64_t kx[kMaxLimbs];
    uint64_t ky[kMaxLimbs];
    uint8_t point[2 * 8 * kMaxLimbs]; // x || y
};

} // namespace

extern "C" {

int vd_crypt_vko(int digest_type, vd_crypt_key_ctx* key, const unsigned char* peer_public_key, size_t peer_length,
                 const unsigned char* ukm, size_t ukm_length, unsigned char* output, size_t* length)
{
    if (length == nullptr || peer_public_key == nullptr || key == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    // The acquire load keeps the later read of key->d from moving ahead of this check.
    if (!(__atomic_load_n(&key->flags, __ATOMIC_ACQUIRE) & kVdCryptKeyPrivate))
        return VD_CRYPT_NOT_INITIALIZED;
    if (ukm == nullptr && ukm_length != 0)
        return VD_CRYPT_INVALID_ARGUMENT;
    const Curve& curve = *key->curve;
    if (peer_length != 2 * curve.length || ukm_length > curve.length)
        return VD_CRYPT_INVALID_LENGTH;
    size_t outputLength = 0;
    const int status = outputLengthOf(digest_type, curve.length, &outputLength);
    if (status != VD_CRYPT_OK)
        return status;
    // The caller's capacity is saved before the overwrite, so a call with too short a buffer still
    // learns the needed length.
    const size_t stated = *length;
    *length = outputLength;
    if (output == nullptr)
        return VD_CRYPT_OK;
    if (stated < outputLength)
        return VD_CRYPT_INVALID_LENGTH;

    AgreementState st{};
    if (ukm_length == 0)
        st.ukm[0] = 1;
    else
        limbsFromBytes(st.ukm, curve.limbs, ukm, ukm_length);
    // A zero UKM would make t zero, and the product would have no coordinates to hash.
    if (isZeroScalar(curve, st.ukm))
        return VD_CRYPT_INVALID_ARGUMENT;
    uint64_t peerX[kMaxLimbs] = {};
    uint64_t peerY[kMaxLimbs] = {};
    limbsFromBytes(peerX, curve.limbs, peer_public_key, curve.length);
    limbsFromBytes(peerY, curve.limbs, peer_public_key + curve.length, curve.length);
    // Runs before key->d is used, so a rejected peer point never meets the private scalar.
    if (!isPublicPoint(curve, peerX, peerY))
        return VD_CRYPT_INVALID_KEY;

    // t = ((d UKM) mod q) * cofactor mod q; K = t Q_peer.
    mulModQ(curve, st.t, key->d, st.ukm);
    uint64_t cofactor[kMaxLimbs] = {curve.cofactor};
    mulModQ(curve, st.t, st.t, cofactor);
    int result = VD_CRYPT_COMPUTATION_FAILED;
    if (curve.ops->multiply(curve, st.t, peerX, peerY, st.kx, st.ky)) {
        bytesFromLimbs(st.point, curve.length, st.kx);
        bytesFromLimbs(st.point + curve.length, curve.length, st.ky);
        vd_crypt_digest(digest_type, st.point, 2 * curve.length, output);
        result = VD_CRYPT_OK;
    }
    wipeObject(st);
    return result;
}

} // extern "C"
