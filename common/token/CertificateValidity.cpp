/*
 * Compares a certificate's two time limits with the current time through OpenSSL. A limit that
 * does not hold throws one of the two classes defined here, which pair the message with its
 * translation; a time that cannot be read or compared throws OpensslError.
 */
#include "token/CertificateValidity.h"

#include "token/Translation.h"

namespace Kestrix {

namespace {

constexpr const char* kNotYetValid = "Certificate is not yet valid";
constexpr const char* kExpired = "Current user certificate has expired";

} // namespace

CertificateNotYetValidException::CertificateNotYetValidException()
    : KestrixException(ErrorText{kNotYetValid, tr(kNotYetValid)})
{
}

CertificateExpiredException::CertificateExpiredException()
    : KestrixException(ErrorText{kExpired, tr(kExpired)})
{
}

TimeLeft timeUntilExpiry(const X509* certificate)
{
    TimeLeft left{};
    // The null start time stands for now. With 36 hours left the result is 1 day and 43200
    // seconds; 36 hours after the end it is -1 and -43200.
    if (ASN1_TIME_diff(&left.days, &left.seconds, nullptr, X509_get0_notAfter(certificate)) != 1) {
        throw OpensslError("ASN1_TIME_diff failed");
    }
    return left;
}

void checkCertificateValidity(const X509* certificate)
{
    // X509_cmp_current_time: -1 for a time at or before now, 1 for a later
    // one, 0 for a time it cannot read.
    switch (X509_cmp_current_time(X509_get0_notBefore(certificate))) {
    case 0:
        throw OpensslError("X509_cmp_current_time failed");
    case 1:
        throw CertificateNotYetValidException();
    default:
        break;
    }
    // For the end of the period the answers swap roles: 1 passes and -1 is refused.
    switch (X509_cmp_current_time(X509_get0_notAfter(certificate))) {
    case 0:
        throw OpensslError("X509_cmp_current_time");
    case -1:
        throw CertificateExpiredException();
    default:
        break;
    }
}

} // namespace Kestrix
