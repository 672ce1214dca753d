// OpenSSL keys of stored key objects: the private key from its DER, the public
// key from the attributes that carry it (so imported public keys work too).
#pragma once

#include "support/OpensslOwners.h"
#include "testtoken/state/TokenState.h"

namespace TestToken {

using KestrixTest::Pkey;

// Throw Failure(CKR_KEY_TYPE_INCONSISTENT) or (CKR_FUNCTION_FAILED).
Pkey loadPrivateKey(const StoredObject& key);
Pkey loadPublicKey(const StoredObject& key);

} // namespace TestToken
