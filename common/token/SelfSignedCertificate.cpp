#include "token/SelfSignedCertificate.h"

#include <new>

#include "core/KestrixException.h"
#include "token/Certificate.h"
#include "token/OpensslOwners.h"

namespace Kestrix {

namespace {

constexpr long kSecondsPerDay = 86400;

} // namespace

std::string createSelfSignedCertificate(EVP_PKEY* key, const DistinguishedName& subject, int days)
{
    const X509Owner certificate(X509_new());
    if (!certificate) {
        throw std::bad_alloc();
    }
    // In long: a day count above 24 855 overflows int seconds. Dates past
    // the year 9999 are refused by OpenSSL.
    const long period = days * kSecondsPerDay;
    if (X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) == nullptr
        || X509_gmtime_adj(X509_getm_notAfter(certificate.get()), period) == nullptr) {
        throw OpensslError("Failed while setting certificate duration");
    }
    if (X509_set_pubkey(certificate.get(), key) != 1) {
        throw OpensslError("Failed while setting pubkey");
    }
    X509_NAME* name = X509_get_subject_name(certificate.get());
    appendSubjectEntries(name, subject);
    if (X509_set_issuer_name(certificate.get(), name) != 1) {
        throw OpensslError("Failed while setting DN values");
    }
    // No digest named: the key's default one.
    if (X509_sign(certificate.get(), key, nullptr) <= 0) {
        throw OpensslError("Failed while signing certificate");
    }
    return x509ToPem(certificate.get());
}

} // namespace Kestrix
