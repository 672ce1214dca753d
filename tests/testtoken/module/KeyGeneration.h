// Key pairs made with OpenSSL (RSA, EC) or the GOST library: the attributes
// that carry the public values and the private key, which stays inside the
// token state.
#pragma once

#include "testtoken/module/Mechanisms.h"
#include "testtoken/state/Attributes.h"

namespace TestToken {

struct KeyMaterial {
    AttributeValues publicAttributes;   // on the public key object
    AttributeValues privateAttributes;  // on the private key object
    Bytes privateKey;                    // as StoredObject keeps it
};

// Reads the key size, curve or GOST parameter set from the public-key template. Throws Failure
// with CKR_TEMPLATE_INCOMPLETE, CKR_KEY_SIZE_RANGE, CKR_DOMAIN_PARAMS_INVALID,
// CKR_ATTRIBUTE_VALUE_INVALID or CKR_FUNCTION_FAILED.
KeyMaterial generateKeyMaterial(const MechanismTraits& mechanism, const AttributeValues& publicTemplate);

} // namespace TestToken
