// Readers of certificate files: PEM bundles, single DER certificates and
// the user's certificate file in either form.
#pragma once

#include <string>
#include <vector>

#include "core/KestrixException.h"
#include "token/OpensslOwners.h"

namespace Kestrix {

// The file's PEM certificates in file order, up to the first block that is
// not one; empty when the file cannot be opened or holds none.
std::vector<X509Owner> readCertificates(const std::string& path);

// The file's content decoded as one DER certificate; null when it is none.
// Throws OpensslError when the file cannot be opened, and when it is a DER
// certificate request, so that the user learns what was handed over.
X509Owner readDerCertificateFile(const std::string& path);

// PEM text of the certificate in the file, PEM or DER. Throws OpensslError
// when the file cannot be read, holds a certificate request or nothing
// that converts to a certificate.
std::string readCertificateFile(const std::string& path);

} // namespace Kestrix
