// Crypto-library keys over key pairs on a token, and cutting them off their
// private key objects.
#include "keys/KeyBinding.h"
#include "p11/P11Mechanisms.h"
#include "p11/P11Session.h"
#include "p11/TokenKeys.h"
#include "base/XtengErrors.h"
#include "vd_engine_p11.h"

using namespace vdengine;

namespace {

// The RSA or EC key of the EVP key, given the new token key.
int assignRsa(EVP_PKEY* pkey, VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey, CK_OBJECT_HANDLE publicKey)
{
    // RsaPtr frees the RSA on each early return below, so no failure path needs its own cleanup.
    RsaPtr rsa(vd_eng_rsa_new());
    if (rsa == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The token key is attached first, and the RSA goes into the EVP key only if that worked.
    if (vd_eng_new_token_rsa_key(rsa.get(), session, privateKey, publicKey) == nullptr
        || !EVP_PKEY_assign(pkey, EVP_PKEY_RSA, rsa.get()))
        return 0;
    // EVP_PKEY_assign takes over the caller's reference without adding one. Letting go only after
    // it succeeds avoids a double free, and letting go earlier would leak the key on failure.
    rsa.release();
    return 1;
}

int assignEc(EVP_PKEY* pkey, VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey, CK_OBJECT_HANDLE publicKey)
{
    EcKeyPtr key(vd_eng_ec_key_new());
    if (key == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (vd_eng_new_token_ec_key(key.get(), session, privateKey, publicKey) == nullptr
        || !EVP_PKEY_assign(pkey, EVP_PKEY_EC, key.get()))
        return 0;
    // As with RSA, the EVP key owns the EC key from here on.
    key.release();
    return 1;
}

// GOST keys travel in an EC_KEY too. What tells them apart is the type from the token key object's
// keyType(), passed when the EC key is assigned.
int assignGost(EVP_PKEY* pkey, VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey, CK_OBJECT_HANDLE publicKey)
{
    EcKeyPtr key(vd_eng_ec_key_new());
    if (key == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const GostEcKey* object = vd_eng_new_token_gost_key(key.get(), session, privateKey, publicKey);
    if (object == nullptr || !vd_eng_pkey_assign_ec(pkey, key.get(), object->keyType()))
        return 0;
    key.release();
    return 1;
}

} // namespace

extern "C" {

// The public key object's CKA_KEY_TYPE picks the kind of key to build. The caller owns the result;
// null means failure.
EVP_PKEY* vd_eng_new_p11_evp_pkey(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey, CK_OBJECT_HANDLE publicKey)
{
    CK_KEY_TYPE keyType = 0;
    CK_ATTRIBUTE query{CKA_KEY_TYPE, &keyType, sizeof keyType};
    if (!vd_eng_p11_sess_get_attribute_value(session, publicKey, &query, 1))
        return nullptr;
    EvpPkeyPtr pkey(EVP_PKEY_new());
    if (pkey == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Stays 0 for an unsupported type, so the unfinished EVP key is freed at the return.
    int made = 0;
    switch (keyType) {
    case CKK_RSA: made = assignRsa(pkey.get(), session, privateKey, publicKey); break;
    case CKK_EC: made = assignEc(pkey.get(), session, privateKey, publicKey); break;
    case CKK_GOSTR3410:
    case kKeyTypeGost2012_512: made = assignGost(pkey.get(), session, privateKey, publicKey); break;
    default: XTENG_RAISE(xteng::wrong_key); break;
    }
    return made ? pkey.release() : nullptr;
}

// Finds the key object behind the EVP key by its base type and invalidates it. A null key counts
// as type 0, which matches no case; like a key without a key object, it ends in wrong_key.
int vd_eng_invalidate_p11_evp_pkey(EVP_PKEY* key)
{
    KeyObject* object = nullptr;
    switch (key != nullptr ? EVP_PKEY_get_base_id(key) : 0) {
    case EVP_PKEY_RSA: object = vd_eng_rsa_get_key_object(vd_eng_pkey_rsa(key)); break;
    case EVP_PKEY_EC:
    case NID_id_GostR3410_2001:
    case NID_id_GostR3410_2012_256:
    case NID_id_GostR3410_2012_512: object = vd_eng_ec_key_get_key_object(vd_eng_pkey_ec_key(key)); break;
    default: break;
    }
    if (object == nullptr) {
        XTENG_RAISE(xteng::wrong_key);
        return 0;
    }
    return object->invalidate();
}

} // extern "C"
