// Certificates as DER with GOST keys and signatures: the key decodes
// through the engine, the certificate prints, and its own signature is
// checked with its own key. A certificate whose signature verifies must
// still verify after it is written and read again, and must stop verifying
// when the last byte of its signature is changed.
#include "GostFuzzSupport.h"

#include <cstdint>

using namespace gostfuzz;

namespace {

Certificate decodeCertificate(const Bytes& der)
{
    const unsigned char* cursor = der.data();
    return Certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
}

void printCertificate(X509* certificate)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    X509_print(out.get(), certificate);
}

void checkSignature(X509* certificate, EVP_PKEY* key)
{
    if (X509_verify(certificate, key) != 1)
        return;
    Bytes encoded = certificateDer(certificate);
    Certificate again = decodeCertificate(encoded);
    if (again == nullptr || X509_cmp(certificate, again.get()) != 0 || X509_verify(again.get(), key) != 1)
        finding("a certificate whose signature verifies does not after it is written and read again");
    // The signature value ends the certificate's DER.
    encoded.back() ^= 0x01;
    Certificate altered = decodeCertificate(encoded);
    if (altered != nullptr && X509_verify(altered.get(), key) == 1)
        finding("a certificate still verifies with its signature changed");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    bindEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Certificate certificate = decodeCertificate(Bytes(data, data + size));
    if (certificate != nullptr) {
        EVP_PKEY* key = X509_get0_pubkey(certificate.get());
        printCertificate(certificate.get());
        if (key != nullptr && isGostKey(key))
            checkSignature(certificate.get(), key);
    }
    clearErrors();
    return 0;
}
