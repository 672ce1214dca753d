// Enveloped messages (CMS, and the same DER as PKCS#7) decrypted with the
// fixed GOST keys and their certificates: key transport in the RFC 4357
// form and the KExp15 form, key agreement, and the content encryption
// algorithm's GOST cipher parameters. CMS is also decrypted with the key
// alone, which tries every recipient.
#include "GostFuzzSupport.h"

#include <openssl/pkcs7.h>

#include <cstdint>

using namespace gostfuzz;

namespace {

using Pkcs7Ptr = vdengine::OsslPtr<PKCS7, PKCS7_free>;

CmsPtr decodeCms(const uint8_t* data, size_t size)
{
    const unsigned char* cursor = data;
    return CmsPtr(d2i_CMS_ContentInfo(nullptr, &cursor, static_cast<long>(size)));
}

void decryptCms(const uint8_t* data, size_t size, EVP_PKEY* key, X509* certificate)
{
    CmsPtr cms = decodeCms(data, size);
    BioPtr out(BIO_new(BIO_s_mem()));
    if (cms != nullptr && out != nullptr)
        CMS_decrypt(cms.get(), key, certificate, nullptr, out.get(), CMS_BINARY);
}

void decryptPkcs7(const uint8_t* data, size_t size, EVP_PKEY* key, X509* certificate)
{
    const unsigned char* cursor = data;
    Pkcs7Ptr pkcs7(d2i_PKCS7(nullptr, &cursor, static_cast<long>(size)));
    BioPtr out(BIO_new(BIO_s_mem()));
    if (pkcs7 != nullptr && out != nullptr)
        PKCS7_decrypt(pkcs7.get(), key, certificate, out.get(), PKCS7_BINARY);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fixedKeys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Nothing to decrypt: not worth the keys' work.
    if (decodeCms(data, size) == nullptr) {
        clearErrors();
        return 0;
    }
    for (const FixedKey& fixed : fixedKeys()) {
        decryptCms(data, size, fixed.key, fixed.certificate);
        decryptPkcs7(data, size, fixed.key, fixed.certificate);
    }
    decryptCms(data, size, fixedKeys().front().key, nullptr);
    clearErrors();
    return 0;
}
