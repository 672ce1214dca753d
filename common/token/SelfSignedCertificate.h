// A self-signed certificate for a key, as the create-cert command makes one
// with a key on the token.
#pragma once

#include <string>

#include <openssl/evp.h>

#include "core/KestrixException.h"
#include "token/DistinguishedName.h"

namespace Kestrix {

// PEM text of a certificate of the subject, valid from now for the number
// of days, signed by the key with its default digest (SHA-256 for RSA, the
// GOST R 34.11-2012 digest of the key's size for GOST keys). Version and
// serial number are OpenSSL's defaults; no extensions.
std::string createSelfSignedCertificate(EVP_PKEY* key, const DistinguishedName& subject, int days);

} // namespace Kestrix
