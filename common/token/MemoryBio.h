// The memory buffers through which the certificate helpers write PEM text.
#pragma once

#include <string>

#include "token/OpensslOwners.h"

namespace Kestrix {

// An empty, growable memory buffer; null when OpenSSL has no memory left.
BioOwner newMemoryBio() noexcept;

// What was written into the buffer, white space trimmed from both ends.
// Throws OpensslError "Can't get mem from BIO" when the buffer holds nothing.
std::string memoryBioText(BIO* bio);

} // namespace Kestrix
