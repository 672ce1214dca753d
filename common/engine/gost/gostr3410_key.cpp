/*
 * Builds, imports, generates and exports GOST R 34.10 key objects. Flags in each object say which
 * halves are valid; a half's limbs are written before its flag is published, so the flag has to be
 * tested before the limbs are read. A key with just the private scalar gets its public point on
 * first need, derived under a lock inside the key and then kept. Keys are released through their
 * handle, which therefore has to outlive them.
 */
#include "key_ctx.h"

#include "bytes.h"
#include "ec_scalar.h"
#include "handle.h"

#include <sched.h>

namespace {

using namespace vdgost;
using namespace vdgost::ec;

// The acquire load pairs with the release store in storeFlags: a thread that sees a flag set also
// sees the limbs written before it.
unsigned loadFlags(const vd_crypt_key_ctx* key)
{
    return __atomic_load_n(&key->flags, __ATOMIC_ACQUIRE);
}

void storeFlags(vd_crypt_key_ctx* key, unsigned flags)
{
    __atomic_store_n(&key->flags, flags, __ATOMIC_RELEASE);
}

// Spins until the exchange returns 0, meaning this thread took the lock. It is not recursive: a
// second call by the holder would never return.
void acquire(vd_crypt_key_ctx* key)
{
    while (__atomic_exchange_n(&key->lock, uint8_t(1), __ATOMIC_ACQUIRE) != 0)
        sched_yield();
}

void releaseLock(vd_crypt_key_ctx* key)
{
    __atomic_store_n(&key->lock, uint8_t(0), __ATOMIC_RELEASE);
}

// Q = d G, with d taken modulo q first (G has order q).
bool derivePublic(const Curve& curve, const uint64_t* d, uint64_t* x, uint64_t* y)
{
    uint64_t scalar[kMaxLimbs] = {};
    // A scalar imported without validation may be q or more. For d = q + 5 the scalar becomes 5
    // and gives the same point; for d = q it becomes 0, which has no affine point, so the result
    // is false.
    reduceModQ(curve, scalar, d, curve.limbs);
    const bool found = !isZeroScalar(curve, scalar) && curve.ops->multiplyBase(curve, scalar, x, y);
    wipe(scalar, sizeof scalar);
    return found;
}

// The checks of a private key with validation; 0, 8 or 10.
int validatePrivate(const Curve& curve, const uint64_t* d, const uint64_t* x, const uint64_t* y, bool withPublic)
{
    if (isZeroScalar(curve, d) || compareScalars(curve, d, curve.q) >= 0)
        return VD_CRYPT_INVALID_KEY;
    if (!withPublic)
        return VD_CRYPT_OK;
    if (!isPublicPoint(curve, x, y))
        return VD_CRYPT_INVALID_KEY;
    uint64_t derivedX[kMaxLimbs] = {};
    uint64_t derivedY[kMaxLimbs] = {};
    int status = VD_CRYPT_OK;
    // Each half can be valid by itself and still not belong to the other, so the public point is
    // derived anew and compared.
    if (!derivePublic(curve, d, derivedX, derivedY))
        status = VD_CRYPT_COMPUTATION_FAILED;
    else if (compareScalars(curve, derivedX, x) != 0 || compareScalars(curve, derivedY, y) != 0)
        status = VD_CRYPT_INVALID_KEY;
    wipe(derivedX, sizeof derivedX);
    wipe(derivedY, sizeof derivedY);
    return status;
}

// Writes value (length bytes) to output after the length query rules.
int writeOut(const uint64_t* value, size_t valueLength, unsigned char* output, size_t* length)
{
    // Saved before *length is overwritten with the needed size. For a 32-byte value and a stated
    // size of 16, the caller gets 32 back together with the length error, and output stays
    // untouched.
    const size_t stated = *length;
    *length = valueLength;
    if (output == nullptr)
        return VD_CRYPT_OK;
    if (stated < valueLength)
        return VD_CRYPT_INVALID_LENGTH;
    bytesFromLimbs(output, valueLength, value);
    return VD_CRYPT_OK;
}

} // namespace

int vd_crypt_key_new_on_curve(vd_crypt_ctx* handle, const Curve* curve, vd_crypt_key_ctx** out)
{
    auto* key = allocateObject<vd_crypt_key_ctx>(handle);
    if (key == nullptr)
        return VD_CRYPT_NO_MEMORY;
    key->handle = handle;
    key->algorithm = VD_CRYPT_KEY_GOSTR3410;
    key->paramset = curve->id;
    key->curve = curve;
    *out = key;
    return VD_CRYPT_OK;
}

int vd_crypt_key_need_public(vd_crypt_key_ctx* key)
{
    if (loadFlags(key) & kVdCryptKeyPublic)
        return VD_CRYPT_OK;
    if (!(loadFlags(key) & kVdCryptKeyPrivate))
        return VD_CRYPT_NOT_INITIALIZED;
    acquire(key);
    int status = VD_CRYPT_OK;
    // Another thread may have derived the point while this one waited for the lock, so the flag is
    // tested again.
    if (!(loadFlags(key) & kVdCryptKeyPublic)) {
        if (derivePublic(*key->curve, key->d, key->x, key->y))
            storeFlags(key, loadFlags(key) | kVdCryptKeyPublic);
        else
            status = VD_CRYPT_COMPUTATION_FAILED;
    }
    releaseLock(key);
    return status;
}

extern "C" {

size_t vd_crypt_paramset_key_size(int paramset)
{
    const Curve* curve = findCurve(paramset);
    return curve == nullptr ? 0 : curve->length;
}

size_t vd_crypt_paramset_pubkey_size(int paramset)
{
    return 2 * vd_crypt_paramset_key_size(paramset);
}

int vd_crypt_key_new(vd_crypt_ctx* handle, int algorithm, int paramset, vd_crypt_key_ctx** out)
{
    if (handle == nullptr || out == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (algorithm != VD_CRYPT_KEY_GOSTR3410)
        return VD_CRYPT_BAD_ALG;
    const Curve* curve = findCurve(paramset);
    if (curve == nullptr)
        return VD_CRYPT_INVALID_PARAMSET;
    return vd_crypt_key_new_on_curve(handle, curve, out);
}

void vd_crypt_key_free(vd_crypt_key_ctx* key)
{
    if (key == nullptr)
        return;
    wipe(key->d, sizeof key->d);
    release(key->handle, key);
}

int vd_crypt_key_set(vd_crypt_key_ctx* key, const unsigned char* public_key, size_t public_length,
                     const unsigned char* private_key, size_t private_length, int validate)
{
    if (key == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (public_key == nullptr && (private_key == nullptr || public_length != 0))
        return VD_CRYPT_INVALID_ARGUMENT;
    if (private_key == nullptr && private_length != 0)
        return VD_CRYPT_INVALID_ARGUMENT;
    const Curve& curve = *key->curve;
    const size_t length = curve.length;
    if ((public_key != nullptr && public_length != 2 * length) || (private_key != nullptr && private_length != length))
        return VD_CRYPT_INVALID_LENGTH;

    // Input is parsed into locals first, so a rejected key leaves the object's old halves and
    // flags as they were.
    uint64_t x[kMaxLimbs] = {};
    uint64_t y[kMaxLimbs] = {};
    if (public_key != nullptr) {
        limbsFromBytes(x, curve.limbs, public_key, length);
        limbsFromBytes(y, curve.limbs, public_key + length, length);
    }
    unsigned flags = 0;
    if (private_key != nullptr) {
        uint64_t d[kMaxLimbs] = {};
        limbsFromBytes(d, curve.limbs, private_key, length);
        // Without a public half x and y are still zero; the last argument keeps validatePrivate
        // from testing them as a point.
        const int status = validate ? validatePrivate(curve, d, x, y, public_key != nullptr) : VD_CRYPT_OK;
        if (status == VD_CRYPT_OK)
            copy<kMaxLimbs>(key->d, d);
        wipe(d, sizeof d);
        if (status != VD_CRYPT_OK)
            return status;
        flags = kVdCryptKeyPrivate;
    } else if (validate && !isPublicPoint(curve, x, y)) {
        return VD_CRYPT_INVALID_KEY;
    }
    if (public_key != nullptr) {
        copy<kMaxLimbs>(key->x, x);
        copy<kMaxLimbs>(key->y, y);
        flags |= kVdCryptKeyPublic;
    }
    // Flags are replaced, not merged: importing a private half alone drops an earlier public
    // point, and the next need derives it from the new scalar.
    storeFlags(key, flags);
    return VD_CRYPT_OK;
}

int vd_crypt_key_get_public(vd_crypt_key_ctx* key, unsigned char* output, size_t* length)
{
    if (key == nullptr || length == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    // Runs even for a length query, so a query on a key with neither half reports that instead of
    // a size.
    const int status = vd_crypt_key_need_public(key);
    if (status != VD_CRYPT_OK)
        return status;
    const size_t coordinate = key->curve->length;
    const size_t stated = *length;
    *length = 2 * coordinate;
    if (output == nullptr)
        return VD_CRYPT_OK;
    if (stated < 2 * coordinate)
        return VD_CRYPT_INVALID_LENGTH;
    bytesFromLimbs(output, coordinate, key->x);
    bytesFromLimbs(output + coordinate, coordinate, key->y);
    return VD_CRYPT_OK;
}

int vd_crypt_key_get_private(const vd_crypt_key_ctx* key, unsigned char* output, size_t* length)
{
    if (key == nullptr || length == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (!(loadFlags(key) & kVdCryptKeyPrivate))
        return VD_CRYPT_NOT_INITIALIZED;
    // The scalar goes out as stored: one imported without validation is not reduced modulo q.
    return writeOut(key->d, key->curve->length, output, length);
}

int vd_crypt_key_type(const vd_crypt_key_ctx* key)
{
    return key == nullptr ? 0 : key->algorithm;
}

int vd_crypt_key_paramset(const vd_crypt_key_ctx* key)
{
    return key == nullptr ? 0 : key->paramset;
}

int vd_crypt_key_generate(vd_crypt_key_ctx* key)
{
    if (key == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (key->handle->key_rng == nullptr)
        return VD_CRYPT_RNG_NOT_INITIALIZED;
    // Cleared before the draw, so that a failure cannot leave flags set for an overwritten scalar
    // or for the old scalar's public point.
    storeFlags(key, 0);
    const int status = drawScalar(*key->curve, key->handle->key_rng, key->d);
    if (status != VD_CRYPT_OK) {
        wipe(key->d, sizeof key->d);
        return status;
    }
    storeFlags(key, kVdCryptKeyPrivate);
    return VD_CRYPT_OK;
}

} // extern "C"
