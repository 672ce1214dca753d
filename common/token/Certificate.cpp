/*
 * Converts certificates by way of OpenSSL objects and memory BIOs. PEM text is written to a BIO
 * and parsed from it; output takes the opposite path and is collected with memoryBioText. derToPem
 * and certificatePublicKey build on the other conversions, so their errors can come from those
 * too.
 */
#include "token/Certificate.h"

#include <climits>

#include <openssl/pem.h>

#include "core/KestrixException.h"
#include "token/MemoryBio.h"

namespace Kestrix {

X509Owner pemToX509(const std::string& pem)
{
    const BioOwner bio = newMemoryBio();
    // BIO_write takes an int: a longer text would be cut, not read.
    if (!bio || pem.size() > INT_MAX || BIO_write(bio.get(), pem.data(), static_cast<int>(pem.size())) <= 0) {
        // Empty text ends up here too, since writing zero bytes gives no positive result.
        throw OpensslError("error BIO_write");
    }
    X509Owner certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        throw OpensslError("X509 cert parse failure");
    }
    return certificate;
}

EvpPkeyOwner certificatePublicKey(const std::string& pem)
{
    const X509Owner certificate = pemToX509(pem);
    // X509_get_pubkey hands over a reference of its own, so the key outlives the certificate freed
    // on return.
    EvpPkeyOwner key(X509_get_pubkey(certificate.get()));
    if (!key) {
        throw OpensslError("Can't read certificate");
    }
    return key;
}

std::string x509ToPem(const X509* certificate)
{
    const BioOwner bio = newMemoryBio();
    if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1) {
        throw OpensslError("Can't get PEM from X509");
    }
    return memoryBioText(bio.get());
}

std::string derToPem(const std::vector<std::uint8_t>& der)
{
    const unsigned char* next = der.data();
    const X509Owner certificate(d2i_X509(nullptr, &next, static_cast<long>(der.size())));
    if (!certificate) {
        throw OpensslError("Can't convert DER to x509 structure");
    }
    return x509ToPem(certificate.get());
}

std::vector<std::uint8_t> subjectDer(const X509* certificate)
{
    const X509_NAME* subject = X509_get_subject_name(certificate);
    // Without an output buffer i2d_X509_NAME only reports the encoded length; the second call
    // writes the bytes and moves next past them.
    const int length = i2d_X509_NAME(subject, nullptr);
    if (length < 0) {
        throw OpensslError("Unable to get length of Subject");
    }
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    unsigned char* next = der.data();
    if (i2d_X509_NAME(subject, &next) < 0) {
        throw OpensslError("Unable to convert Subject to DER");
    }
    return der;
}

} // namespace Kestrix
