/*
 * Builds objects for RSA, EC and GOST keys on a token and translates their stored attributes into
 * OpenSSL NIDs and numbers. Each factory makes an object over its own session reference, then
 * reads the attributes under the session lock. Public key factories run the base class's read
 * first and then fetch the public value under a second lock, taken after the first is released. A
 * failed read discards the object, so callers get either a filled object or null.
 */
#include "p11/TokenKeyObjects.h"

#include "base/MakeNothrow.h"
#include "p11/P11Mechanisms.h"
#include "base/XtengErrors.h"
#include "gostkeys/GostParamsetTable.h"

#include <cstring>
#include <memory>

namespace vdengine {

namespace {

// An encoded identifier and the NID it stands for. The length is needed because the array is wider
// than its contents: the entries below use 9 and 10 of the 11 bytes, and the rest is zero.
struct DerOid {
    size_t length;
    unsigned char bytes[11];
    int nid;
};

constexpr DerOid kDigest2001{9, {0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1E, 0x01}, NID_id_GostR3410_2001};
constexpr DerOid kDigest2012_256{
    10, {0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x02}, NID_id_GostR3410_2012_256};

bool matches(const DerOid& oid, const unsigned char* der, size_t length)
{
    // The lengths are compared first, so memcmp reads past neither buffer. A missing attribute,
    // passed as null, matches nothing.
    return der != nullptr && length == oid.length && std::memcmp(der, oid.bytes, length) == 0;
}

// A new object of the class over a new session reference, its reads done
// by the member given; null on any failure.
template <typename Object>
std::unique_ptr<Object> made(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle, int (Object::*read)())
{
    // The object gets a session reference of its own; if that or the allocation fails, no read is
    // tried.
    SessionRef reference = SessionRef::share(session);
    if (!reference)
        return nullptr;
    std::unique_ptr<Object> object = makeNothrow<Object>(std::move(reference), handle);
    // Public key and copy factories pass no read. Where one is given it takes the session lock
    // itself, so none is held here.
    if (object == nullptr || (read != nullptr && ((*object).*read)() != 1))
        return nullptr;
    return object;
}

// A read of the object's attributes under one locking.
template <typename Read>
int underLock(VD_ENG_P11_SESS* session, Read read)
{
    SessionLock lock(session);
    if (!lock.locked())
        return 0;
    const int done = read();
    // Unlocking comes first in the condition so that it happens after a failed read too; a failed
    // unlock also fails the read.
    return lock.unlock() && done ? 1 : 0;
}

} // namespace

// The 512-bit algorithm follows from the key type alone. CKK_GOSTR3410 covers both the 2001 and
// the 2012 256-bit algorithms, so there the digest parameters decide.
int vd_eng_p11_gost_algorithm(CK_KEY_TYPE keyType, const unsigned char* digestParams, size_t length)
{
    if (keyType == kKeyTypeGost2012_512)
        return NID_id_GostR3410_2012_512;
    if (keyType == CKK_GOSTR3410) {
        if (matches(kDigest2001, digestParams, length))
            return kDigest2001.nid;
        if (matches(kDigest2012_256, digestParams, length))
            return kDigest2012_256.nid;
        XTENG_RAISE(xteng::unknown_oid);
    }
    XTENG_RAISE(xteng::unknown_key_type);
    return 0;
}

int vd_eng_p11_gost_paramset(const unsigned char* der, size_t length)
{
    const GostParamset* row = vd_eng_gost_paramset_by_der(der, length);
    if (row != nullptr)
        return row->nid;
    XTENG_RAISE(xteng::unknown_oid);
    return 0;
}

int vd_eng_p11_ec_curve(const unsigned char* der, size_t length)
{
    // The decoder advances the pointer it is given, so it works on a copy.
    const unsigned char* cursor = der;
    // Only a named curve is accepted: explicit parameters are not an object identifier, so they
    // decode to null and end as NID_undef, which is 0.
    Asn1ObjectPtr oid(der != nullptr ? d2i_ASN1_OBJECT(nullptr, &cursor, static_cast<long>(length)) : nullptr);
    const int nid = oid != nullptr ? OBJ_obj2nid(oid.get()) : NID_undef;
    if (nid == NID_undef)
        XTENG_RAISE(xteng::unknown_oid);
    return nid;
}

// Sets the modulus from the token's big-endian bytes; a missing attribute leaves it null, which is
// reported as failure.
int TokenRsaKeyObject::readModulus()
{
    return underLock(session(), [this] {
        const SecureBuffer bytes = readAttribute(CKA_MODULUS);
        if (bytes)
            modulus_.reset(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
        return modulus_ != nullptr ? 1 : 0;
    });
}

std::unique_ptr<TokenRsaKeyObject> TokenRsaKeyObject::create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle)
{
    return made<TokenRsaKeyObject>(session, handle, &TokenRsaKeyObject::readModulus);
}

std::unique_ptr<TokenRsaPublicKeyObject> TokenRsaPublicKeyObject::create(VD_ENG_P11_SESS* session,
                                                                         CK_OBJECT_HANDLE handle)
{
    std::unique_ptr<TokenRsaPublicKeyObject> object = made<TokenRsaPublicKeyObject>(session, handle, nullptr);
    if (object == nullptr || !object->readModulus())
        return nullptr;
    // The modulus read has released its lock by now, so this is a separate locking and not a
    // nested one.
    const int read = underLock(session, [&object] {
        const SecureBuffer bytes = object->readAttribute(CKA_PUBLIC_EXPONENT);
        if (bytes)
            object->exponent_.reset(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
        return object->exponent_ != nullptr ? 1 : 0;
    });
    if (!read)
        return nullptr;
    return object;
}

// Fills both NIDs together, or neither for handle 0.
int TokenEcKeyObject::readCurve()
{
    // Handle 0 means there is no private object to ask. It succeeds without locking, so a token EC
    // key can still be built around it.
    if (handle() == 0)
        return 1;
    return underLock(session(), [this] {
        const SecureBuffer params = readAttribute(CKA_EC_PARAMS);
        if (!params)
            return 0;
        curveNid_ = vd_eng_p11_ec_curve(params.data(), params.size());
        // The algorithm is a fixed constant and not a token attribute; only the curve can make
        // this read fail.
        algorithmNid_ = kTokenEcAlgorithmNid;
        return curveNid_ != NID_undef ? 1 : 0;
    });
}

std::unique_ptr<TokenEcKeyObject> TokenEcKeyObject::create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle)
{
    return made<TokenEcKeyObject>(session, handle, &TokenEcKeyObject::readCurve);
}

// Skips the token read and carries the NIDs over, so the copy reports what the original read even
// if the object can no longer be read.
std::unique_ptr<TokenEcKeyObject> TokenEcKeyObject::copy() const
{
    std::unique_ptr<TokenEcKeyObject> object = made<TokenEcKeyObject>(session(), handle(), nullptr);
    if (object != nullptr) {
        object->algorithmNid_ = algorithmNid_;
        object->curveNid_ = curveNid_;
    }
    return object;
}

std::unique_ptr<TokenEcPublicKeyObject> TokenEcPublicKeyObject::create(VD_ENG_P11_SESS* session,
                                                                       CK_OBJECT_HANDLE handle)
{
    std::unique_ptr<TokenEcPublicKeyObject> object = made<TokenEcPublicKeyObject>(session, handle, nullptr);
    if (object == nullptr || !object->readCurve())
        return nullptr;
    // The point is kept exactly as the token returned it; decoding is left to whoever uses it.
    const int read = underLock(session, [&object] {
        object->point_ = object->readAttribute(CKA_EC_POINT);
        return object->point_ ? 1 : 0;
    });
    if (!read)
        return nullptr;
    return object;
}

// Settles the algorithm before the parameter set and stops at the first attribute that is missing
// or unknown.
int TokenGostKeyObject::readAlgorithm()
{
    return underLock(session(), [this] {
        CK_ULONG keyType = 0;
        if (!readUlong(CKA_KEY_TYPE, keyType))
            return 0;
        SecureBuffer digestParams;
        // Only this key type needs the digest parameters to tell its algorithms apart; for others
        // the buffer stays empty and the attribute is not requested.
        if (keyType == CKK_GOSTR3410)
            digestParams = readAttribute(CKA_GOSTR3411_PARAMS);
        algorithmNid_ = vd_eng_p11_gost_algorithm(keyType, digestParams.data(), digestParams.size());
        if (algorithmNid_ == 0)
            return 0;
        const SecureBuffer params = readAttribute(CKA_GOSTR3410_PARAMS);
        // A missing attribute gives 0 just as an unknown parameter set does, and either one fails
        // the read.
        paramsetNid_ = params ? vd_eng_p11_gost_paramset(params.data(), params.size()) : 0;
        return paramsetNid_ != 0 ? 1 : 0;
    });
}

std::unique_ptr<TokenGostKeyObject> TokenGostKeyObject::create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle)
{
    return made<TokenGostKeyObject>(session, handle, &TokenGostKeyObject::readAlgorithm);
}

// The inherited read must succeed before the value is fetched, so a returned object has its
// algorithm, parameter set and public value all set.
std::unique_ptr<TokenGostPublicKeyObject> TokenGostPublicKeyObject::create(VD_ENG_P11_SESS* session,
                                                                           CK_OBJECT_HANDLE handle)
{
    std::unique_ptr<TokenGostPublicKeyObject> object = made<TokenGostPublicKeyObject>(session, handle, nullptr);
    if (object == nullptr || !object->readAlgorithm())
        return nullptr;
    const int read = underLock(session, [&object] {
        object->value_ = object->readAttribute(CKA_VALUE);
        return object->value_ ? 1 : 0;
    });
    if (!read)
        return nullptr;
    return object;
}

} // namespace vdengine
