// Token keys: the engine key objects of key pairs on a token, attached to
// their crypto-library keys. Their private operations run on the token
// through a dealer; everything public is the family's software behaviour.
#pragma once

#include "keys/EcdsaKeyObject.h"
#include "gostkeys/GostEcKey.h"
#include "keys/RsaKeyObject.h"
#include "vd_engine_p11.h"

namespace vdengine {

// Each gives the crypto-library key its public part from the public key
// object and attaches the token key (private handle 0: no private part).
// The attached object, or null with nothing attached.
RsaKeyObject* vd_eng_new_token_rsa_key(RSA* rsa, VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey,
                                       CK_OBJECT_HANDLE publicKey);
EcdsaKeyObject* vd_eng_new_token_ec_key(EC_KEY* key, VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey,
                                        CK_OBJECT_HANDLE publicKey);
GostEcKey* vd_eng_new_token_gost_key(EC_KEY* key, VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey,
                                     CK_OBJECT_HANDLE publicKey);

} // namespace vdengine
