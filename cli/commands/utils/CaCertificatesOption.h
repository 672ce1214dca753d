// The CA certificates an administrator names for a domain host.
#pragma once

#include <string>

namespace Kestrix {

// The PEM text of the certificates in the file at the path: a symbolic link
// (not followed for the check) or a regular file. SetupError for an empty
// path, anything else at the path, or a file without certificates.
std::string readGivenCaCertificates(const std::string& path);

} // namespace Kestrix
