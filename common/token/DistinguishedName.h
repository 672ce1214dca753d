// The subject of a new certificate or certificate request.
#pragma once

#include <string>

#include <openssl/x509.h>

#include "core/KestrixException.h"

namespace Kestrix {

struct DistinguishedName {
    std::string country;        // C: two characters
    std::string state;          // ST
    std::string locality;       // L
    std::string organization;   // O
    std::string commonName;     // CN: not empty
    std::string streetAddress;  // streetAddress
};

// Appends the subject's entries to the name as UTF-8 text: CN, C, then O,
// ST, L and streetAddress where they are not empty. Throws OpensslError
// "Failed while setting DN values" when OpenSSL refuses one (an empty
// common name, a country that is not two characters long).
void appendSubjectEntries(X509_NAME* name, const DistinguishedName& subject);

} // namespace Kestrix
