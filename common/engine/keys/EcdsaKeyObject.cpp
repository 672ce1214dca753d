/*
 * Gives ECDSA key objects refusing defaults for sign, derive and duplicate, which a derived class
 * overrides where its key can do them. The shared set-up is bind, which must come before
 * setPublicPointFromDer because decoding a point needs the group that bind sets.
 */
#include "keys/EcdsaKeyObject.h"

#include "keys/KeyBinding.h"
#include "base/OsslPtr.h"
#include "base/XtengErrors.h"

namespace vdengine {

int EcdsaKeyObject::sign(const unsigned char*, size_t, unsigned char*, size_t*, ECDSA_SIG**)
{
    return vd_eng_function_not_permitted();
}

int EcdsaKeyObject::derive(unsigned char**, size_t*, const EC_POINT*, const EC_KEY*)
{
    return vd_eng_function_not_permitted();
}

std::unique_ptr<EcdsaKeyObject> EcdsaKeyObject::duplicate(EC_KEY*)
{
    vd_eng_function_not_permitted();
    return nullptr;
}

int EcdsaKeyObject::bind()
{
    // EC_KEY_set_group stores its own copy, so the local group can be freed on return.
    EcGroupPtr group(EC_GROUP_new_by_curve_name(curveNid_));
    if (group == nullptr || !EC_KEY_set_group(ecKey_, group.get())) {
        XTENG_RAISE(xteng::no_ec_group);
        return 0;
    }
    if (!vd_eng_ec_key_set_key_object(ecKey_, this)) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int EcdsaKeyObject::setPublicPointFromDer(const unsigned char* der, size_t length)
{
    // The d2i call advances the pointer it is given, so it works on a copy. For an uncompressed
    // P-256 point the input is 04 41 followed by 65 bytes: the form byte 04 and two 32-byte
    // coordinates.
    const unsigned char* cursor = der;
    Asn1OctetStringPtr octets(d2i_ASN1_OCTET_STRING(nullptr, &cursor, static_cast<long>(length)));
    if (octets == nullptr) {
        XTENG_RAISE(xteng::wrong_key);
        return 0;
    }
    const EC_GROUP* group = EC_KEY_get0_group(ecKey_);
    if (group == nullptr) {
        XTENG_RAISE(xteng::no_ec_group);
        return 0;
    }
    EcPointPtr point(EC_POINT_new(group));
    if (point == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!EC_POINT_oct2point(group, point.get(), ASN1_STRING_get0_data(octets.get()),
                            static_cast<size_t>(ASN1_STRING_length(octets.get())), nullptr)) {
        XTENG_RAISE(xteng::wrong_key);
        return 0;
    }
    // The key takes a copy of the point, so the local one is still freed here.
    if (!EC_KEY_set_public_key(ecKey_, point.get())) {
        XTENG_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    return 1;
}

} // namespace vdengine
