// Conversions of X.509 certificates between PEM text, DER bytes and
// OpenSSL's objects. Every failure throws OpensslError with a fixed text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "core/KestrixException.h"
#include "token/OpensslOwners.h"

namespace Kestrix {

// The first PEM certificate of the text.
X509Owner pemToX509(const std::string& pem);

// The public key of the first PEM certificate of the text.
EvpPkeyOwner certificatePublicKey(const std::string& pem);

// The certificate's PEM text without white space at either end.
std::string x509ToPem(const X509* certificate);

// The PEM text of a DER-encoded certificate.
std::string derToPem(const std::vector<std::uint8_t>& der);

// The DER encoding of the certificate's subject name, as tokens keep it in
// CKA_SUBJECT.
std::vector<std::uint8_t> subjectDer(const X509* certificate);

} // namespace Kestrix
