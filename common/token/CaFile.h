// The administrator's CA certificate files.
#pragma once

#include <string>

#include "core/KestrixException.h"

namespace Kestrix {

// True when a fresh certificate store loads the file as PEM certificates.
bool isValidCaFile(const std::string& path) noexcept;

// The file's CA certificates as PEM text, read as PEM certificates, else as
// one DER certificate, else as a PKCS#7 bundle (PEM or DER). Each block of
// a bundle is followed by a line feed; a single DER certificate is not.
// Empty when nothing could be read. Throws OpensslError when the file
// cannot be opened or is a DER certificate request.
std::string readCaCertificates(const std::string& path);

} // namespace Kestrix
