// A PKCS#10 certificate request for a key, as the create-cert command makes
// one with a key on the token.
#pragma once

#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "core/KestrixException.h"
#include "token/DistinguishedName.h"

namespace Kestrix {

// PEM text of a request for the subject, signed by the key with its
// default digest; no attributes or extensions.
std::string createCertificateRequest(EVP_PKEY* key, const DistinguishedName& subject);

// The request's PEM text without white space at either end.
std::string requestToPem(const X509_REQ* request);

} // namespace Kestrix
