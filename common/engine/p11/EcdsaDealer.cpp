// The ECDSA dealer: CKM_ECDSA signatures and ECDH on the token.
#include "p11/P11Dealers.h"

#include "base/XtengErrors.h"

namespace vdengine {

int EcdsaDealer::sign(const TokenKeyObject& key, const unsigned char* digest, size_t digestLength,
                      unsigned char* signature, size_t* signatureLength)
{
    // CKM_ECDSA takes no parameters and does no hashing, so the caller passes a finished digest.
    CK_MECHANISM mechanism{CKM_ECDSA, nullptr, 0};
    return vd_eng_p11_sign_on_token(session(), mechanism, key, digest, digestLength, signature, signatureLength);
}

std::unique_ptr<SecretKey> EcdsaDealer::derive(const unsigned char* peerPoint, size_t peerPointLength,
                                               const TokenKeyObject& key)
{
    // CKD_NULL asks for the plain shared secret without a derivation function, hence no shared
    // data. The casts are there because the PKCS#11 structure has non-const pointers.
    CK_ECDH1_DERIVE_PARAMS params{CKD_NULL, 0, nullptr, static_cast<CK_ULONG>(peerPointLength),
                                  const_cast<unsigned char*>(peerPoint)};
    CK_MECHANISM mechanism{CKM_ECDH1_DERIVE, &params, sizeof params};
    CK_OBJECT_CLASS secretClass = CKO_SECRET_KEY;
    CK_KEY_TYPE keyType = CKK_GENERIC_SECRET;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    // A session object (CKA_TOKEN false) whose value may be read out, being extractable and not
    // sensitive. The entries point at the locals above, and the count of 6 passed below must match
    // this array.
    CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &secretClass, sizeof secretClass}, {CKA_TOKEN, &no, sizeof no},
                                 {CKA_PRIVATE, &yes, sizeof yes},           {CKA_KEY_TYPE, &keyType, sizeof keyType},
                                 {CKA_EXTRACTABLE, &yes, sizeof yes},       {CKA_SENSITIVE, &no, sizeof no}};
    SessionLock lock(session());
    if (!lock.locked())
        return nullptr;
    // Starting from 0 exposes a module that reports success without giving a handle.
    CK_OBJECT_HANDLE handle = 0;
    const int derived = vd_eng_p11_sess_derive_key(session(), &mechanism, key.handle(), attributes, 6, &handle);
    if (derived && handle == 0)
        XTENG_RAISE(xteng::wrong_data_from_token);
    return vd_eng_p11_take_derived(lock, session(), derived, handle);
}

} // namespace vdengine
