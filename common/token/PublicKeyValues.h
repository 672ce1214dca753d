// The kind of a key and the public values by which a certificate is matched
// to its key pair on a token.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "core/KestrixException.h"

namespace Kestrix {

bool isRsaKey(const EVP_PKEY* key);

// GOST R 34.10-2012 with a 256-bit or a 512-bit key.
bool isGostKey(const EVP_PKEY* key);

// The public key as tokens keep it in a GOST public key's CKA_VALUE: the
// subject-public-key bytes without the header of their OCTET STRING.
std::vector<std::uint8_t> publicKeyValue(EVP_PKEY* key);

// The RSA key's parameter of that OpenSSL name ("n", "e"), big-endian,
// without leading zero bytes.
std::vector<std::uint8_t> rsaKeyParameter(const EVP_PKEY* key, const std::string& name);

} // namespace Kestrix
