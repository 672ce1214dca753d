// OpenSSL keys of stored key objects: the private key from its DER, the public
// key from the attributes that carry it (so imported public keys work too).
#pragma once

#include "testtoken/module/OpensslPtr.h"
#include "testtoken/state/TokenState.h"

namespace TestToken {

// Throw Failure(CKR_KEY_TYPE_INCONSISTENT) or (CKR_FUNCTION_FAILED).
PkeyPtr loadPrivateKey(const StoredObject& key);
PkeyPtr loadPublicKey(const StoredObject& key);

} // namespace TestToken
