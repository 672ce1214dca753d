// GOST public keys as bytes: x || y, each little-endian and zero-padded to
// half the length (RFC 4491, RFC 9215).
#include "gostkeys/GostEcKey.h"

#include "base/OsslPtr.h"
#include "base/XtengErrors.h"
#include "gostkeys/GostParamsetTable.h"
#include "vd_crypt_key.h"

namespace vdengine {

// Works in two steps: with a null buffer it reports the size needed, and with a buffer it expects
// length to hold the room available and replaces it with the bytes written.
int vd_eng_public_key_to_buf(const EC_KEY* key, unsigned char* buffer, size_t* length)
{
    if (key == nullptr || length == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EC_GROUP* group = EC_KEY_get0_group(key);
    if (group == nullptr) {
        XTENG_RAISE(xteng::no_ec_group);
        return 0;
    }
    // The size is found through the group's curve name, so a group whose name is not a listed set
    // is refused as a wrong key.
    const size_t size = vd_eng_gost_public_key_length(EC_GROUP_get_curve_name(group));
    if (size == 0) {
        XTENG_RAISE(xteng::wrong_key);
        return 0;
    }
    // The size query is answered before the point is looked at, so it succeeds even for a key that
    // has no public half yet.
    if (buffer == nullptr) {
        *length = size;
        return 1;
    }
    if (*length < size) {
        XTENG_RAISE(xteng::buffer_too_small);
        return 0;
    }
    const EC_POINT* point = EC_KEY_get0_public_key(key);
    if (point == nullptr) {
        XTENG_RAISE(xteng::no_public_key);
        return 0;
    }
    BignumPtr x(BN_new());
    BignumPtr y(BN_new());
    if (x == nullptr || y == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), nullptr)) {
        XTENG_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    const int half = static_cast<int>(size / 2);
    // Padding keeps each coordinate at its fixed place: with 64 bytes, x fills 0 to 31 and y fills
    // 32 to 63, however small the numbers are. A coordinate too large for its half gives -1 and
    // fails the comparison.
    if (BN_bn2lebinpad(x.get(), buffer, half) != half || BN_bn2lebinpad(y.get(), buffer + half, half) != half) {
        XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    *length = size;
    return 1;
}

// The opposite of vd_eng_public_key_to_buf. The split point comes from the length given, not from
// the group, and the group must already be set.
int vd_eng_set_ossl_pub_key_from_buf(EC_KEY* key, const unsigned char* bytes, size_t length)
{
    const EC_GROUP* group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    if (group == nullptr) {
        XTENG_RAISE(xteng::no_ec_group);
        return 0;
    }
    const int half = static_cast<int>(length / 2);
    BignumPtr x(BN_lebin2bn(bytes, half, nullptr));
    BignumPtr y(BN_lebin2bn(bytes + half, half, nullptr));
    EcPointPtr point(EC_POINT_new(group));
    if (x == nullptr || y == nullptr || point == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // OpenSSL checks here that the point lies on the curve, so coordinates that do not belong to
    // the set end as wrong_key and the EC key keeps its former public key.
    if (!EC_POINT_set_affine_coordinates(group, point.get(), x.get(), y.get(), nullptr)) {
        XTENG_RAISE(xteng::wrong_key);
        return 0;
    }
    // The EC key stores a copy, so the local point is freed on return.
    if (!EC_KEY_set_public_key(key, point.get())) {
        XTENG_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    return 1;
}

// Carries the public key from the primitives library into the EC key, so that both hold the same
// one. The first call passes no buffer and learns the length; the second fetches the bytes.
int vd_eng_set_ossl_pub_key_from_crypt(EC_KEY* key, vd_crypt_key_ctx* cryptKey)
{
    size_t length = 0;
    int status = vd_crypt_key_get_public(cryptKey, nullptr, &length);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    SecureBuffer bytes(length);
    if (!bytes) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    status = vd_crypt_key_get_public(cryptKey, bytes.data(), &length);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    if (!vd_eng_set_ossl_pub_key_from_buf(key, bytes.data(), length)) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

} // namespace vdengine
