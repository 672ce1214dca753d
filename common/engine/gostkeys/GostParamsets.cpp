/*
 * Turns a parameter set NID into an OpenSSL curve group and installs it in an EC key. The set's
 * row gives the curve id, the primitives library gives the curve's numbers as little-endian bytes,
 * and these become the field, the coefficients, the generator, the order and the cofactor of a new
 * group. The key is touched only in the last step, so an earlier failure leaves it as it was, with
 * an error raised.
 */
#include "gostkeys/GostParamsets.h"

#include "base/GostErrors.h"
#include "base/OsslPtr.h"
#include "gostkeys/GostParamsetTable.h"
#include "vd_crypt_key.h"

namespace vdengine {

namespace {

// Resetting frees the number held before; a null result means OpenSSL could not allocate.
bool fromBytes(BignumPtr& number, const unsigned char* littleEndian, size_t length)
{
    number.reset(BN_lebin2bn(littleEndian, static_cast<int>(length), nullptr));
    return number != nullptr;
}

bool fromWord(BignumPtr& number, unsigned word)
{
    number.reset(BN_new());
    return number != nullptr && BN_set_word(number.get(), word) == 1;
}

} // namespace

int vd_eng_fill_gost_ec_params(EC_KEY* key, int paramset)
{
    const GostParamset* row = vd_eng_gost_paramset(paramset);
    if (key == nullptr || row == nullptr) {
        GOST_RAISE(gosterr::unsupported_parameter_set);
        return 0;
    }
    vd_crypt_curve_numbers curve{};
    if (vd_crypt_curve_get_numbers(row->curveId, &curve) != VD_CRYPT_OK) {
        GOST_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    BnCtxPtr ctx(BN_CTX_new());
    if (ctx == nullptr) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    BignumPtr p, a, b, cofactor;
    if (!fromBytes(p, curve.p, curve.length) || !fromBytes(a, curve.a, curve.length)
        || !fromBytes(b, curve.b, curve.length) || !fromWord(cofactor, curve.cofactor)) {
        GOST_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EcGroupPtr group(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
    if (group == nullptr) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // A point belongs to a group, so the group has to exist before the generator can be made and
    // given its coordinates.
    EcPointPtr generator(EC_POINT_new(group.get()));
    if (generator == nullptr) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    BignumPtr x, y, q;
    if (!fromBytes(x, curve.x, curve.length) || !fromBytes(y, curve.y, curve.length)
        || !EC_POINT_set_affine_coordinates(group.get(), generator.get(), x.get(), y.get(), ctx.get())
        || !fromBytes(q, curve.q, curve.length)) {
        GOST_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!EC_GROUP_set_generator(group.get(), generator.get(), q.get(), cofactor.get())) {
        GOST_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The name is the set's NID, not the curve's id: sets A and XA share a curve and differ only
    // here. The length of a public key and the set of a new pkey context are later looked up by
    // this name.
    EC_GROUP_set_curve_name(group.get(), paramset);
    // The key takes its own copy of the group, so the local one is still freed on return.
    if (!EC_KEY_set_group(key, group.get())) {
        GOST_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

} // namespace vdengine
