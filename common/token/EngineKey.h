// Crypto-library keys whose private operations run on a token.
#pragma once

#include <openssl/types.h>

#include "pkcs11/Cryptoki.h"

namespace Kestrix {

// The crypto engine's key over the key pair in an open read/write session,
// or null when the engine refuses the session or the keys. The key is the
// caller's (EVP_PKEY_free); it signs through the session, which must stay
// open while the key is used, and the engine never closes it.
EVP_PKEY* makeEngineKey(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE privateKey,
                        CK_OBJECT_HANDLE publicKey);

} // namespace Kestrix
