// A curve's numbers as bytes, so that a caller builds the same curve in
// another library from this table rather than from a copy of it.
#include "vd_crypt_key.h"

#include "ec_curve.h"
#include "ec_scalar.h"

namespace {

using vdgost::ec::bytesFromLimbs;
using vdgost::ec::Curve;

static_assert(sizeof(vd_crypt_curve_numbers::p) == 8 * vdgost::ec::kMaxLimbs);

} // namespace

extern "C" int vd_crypt_curve_get_numbers(int paramset, vd_crypt_curve_numbers* out)
{
    if (out == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    const Curve* curve = vdgost::ec::findCurve(paramset);
    if (curve == nullptr)
        return VD_CRYPT_INVALID_PARAMSET;
    *out = {};
    out->length = curve->length;
    out->cofactor = curve->cofactor;
    bytesFromLimbs(out->p, curve->length, curve->p);
    bytesFromLimbs(out->a, curve->length, curve->a);
    bytesFromLimbs(out->b, curve->length, curve->b);
    bytesFromLimbs(out->q, curve->length, curve->q);
    bytesFromLimbs(out->x, curve->length, curve->gx);
    bytesFromLimbs(out->y, curve->length, curve->gy);
    return VD_CRYPT_OK;
}
