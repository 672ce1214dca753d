// What the token is asked for when it generates a key pair of an algorithm.
#pragma once

#include <cstdint>
#include <vector>

#include "pkcs11/AttributeMap.h"
#include "pkcs11/Cryptoki.h"
#include "token/KeyAlgorithm.h"

namespace Kestrix::details {

struct KeyPairTemplate {
    // Asked for without a parameter.
    CK_MECHANISM_TYPE mechanism;
    // The refusal when the token does not list the mechanism.
    const char* unsupportedMessage;
    vondrel::pkcs11::AttributeMap publicKey;
    vondrel::pkcs11::AttributeMap privateKey;
};

// Both keys are token objects under the id, labelled with its lower-case hex
// text; the private key is private and signs. An RSA modulus has 2048 bits
// and the exponent is the token's choice. An unknown algorithm is
// BadArgumentsError.
KeyPairTemplate keyPairTemplate(KeyAlgorithm algorithm, const std::vector<std::uint8_t>& id);

} // namespace Kestrix::details
