/*
 * Supplies the fallback behaviour of RSA key objects: private operations are refused unless a
 * derived class overrides them, and bind links the object to its RSA key.
 */
#include "keys/RsaKeyObject.h"

#include "keys/KeyBinding.h"
#include "base/XtengErrors.h"

namespace vdengine {

// On false, out keeps its old value. NID_sha256 gives CKM_SHA256 with CKG_MGF1_SHA256: hash and
// MGF share one digest.
bool vd_eng_digest_mechanism(int digestNid, DigestMechanism& out)
{
    switch (digestNid) {
    case NID_sha1: out = {CKM_SHA_1, CKG_MGF1_SHA1}; return true;
    case NID_sha256: out = {CKM_SHA256, CKG_MGF1_SHA256}; return true;
    case NID_sha384: out = {CKM_SHA384, CKG_MGF1_SHA384}; return true;
    case NID_sha512: out = {CKM_SHA512, CKG_MGF1_SHA512}; return true;
    case NID_sha224: out = {CKM_SHA224, CKG_MGF1_SHA224}; return true;
    default: return false;
    }
}

int RsaKeyObject::sign(const unsigned char*, size_t, unsigned char*, size_t*, const PaddingRecord&)
{
    return vd_eng_function_not_permitted();
}

int RsaKeyObject::decrypt(unsigned char*, size_t*, const unsigned char*, size_t, const PaddingRecord&)
{
    return vd_eng_function_not_permitted();
}

int RsaKeyObject::bind()
{
    // Once attached, the object is deleted by the RSA method's finish.
    if (!vd_eng_rsa_set_key_object(rsa_, this)) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

} // namespace vdengine
