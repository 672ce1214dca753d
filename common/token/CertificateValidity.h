// Whether a certificate is valid now, and how long it has left.
#pragma once

#include <openssl/x509.h>

#include "core/KestrixException.h"

namespace Kestrix {

// The user's certificate starts later than now.
class CertificateNotYetValidException : public KestrixException {
public:
    CertificateNotYetValidException();
};

// The user's certificate ended at or before now.
class CertificateExpiredException : public KestrixException {
public:
    CertificateExpiredException();
};

// From now until the certificate's not-after time: whole days and the
// seconds beyond them, both negative once it has passed.
struct TimeLeft {
    int days;
    int seconds;
};

TimeLeft timeUntilExpiry(const X509* certificate);

// Throws unless the certificate's period holds now. A limit equal to now
// has passed: the not-before time has begun, the not-after time has ended.
void checkCertificateValidity(const X509* certificate);

} // namespace Kestrix
