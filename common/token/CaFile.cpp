#include "token/CaFile.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include "token/Certificate.h"
#include "token/CertificateFiles.h"
#include "token/OpensslOwners.h"
#include "utils/ScopeGuard.h"

namespace Kestrix {

namespace {

// True when the last reason on the queue says that reading found no further
// PEM block, that is it stopped at the end of the PEM data rather than at a
// damaged block.
bool stoppedAtEndOfPemData()
{
    const unsigned long error = ERR_peek_last_error();
    return !ERR_SYSTEM_ERROR(error) && ERR_GET_LIB(error) == ERR_LIB_PEM
        && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
}

// Every PEM certificate of the file, each followed by a line feed; empty
// unless the whole file was read as certificates.
std::string pemCertificates(const std::string& path)
{
    const BioOwner file(BIO_new_file(path.c_str(), "r"));
    if (!file) {
        return {};
    }
    std::string text;
    while (const X509Owner certificate{PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr)}) {
        text += x509ToPem(certificate.get()) + '\n';
    }
    return stoppedAtEndOfPemData() ? text : std::string();
}

Pkcs7Owner readPkcs7(const std::string& path)
{
    if (const BioOwner file{BIO_new_file(path.c_str(), "r")}) {
        if (Pkcs7Owner bundle{PEM_read_bio_PKCS7(file.get(), nullptr, nullptr, nullptr)}) {
            return bundle;
        }
    }
    if (const BioOwner file{BIO_new_file(path.c_str(), "rb")}) {
        return Pkcs7Owner(d2i_PKCS7_bio(file.get(), nullptr));
    }
    return nullptr;
}

// The certificates of a signed (or signed and enveloped) PKCS#7 bundle in
// the file, each followed by a line feed; empty for any other content.
std::string pkcs7Certificates(const std::string& path)
{
    const Pkcs7Owner bundle = readPkcs7(path);
    if (!bundle) {
        return {};
    }
    // The content is optional in the encoding: a bundle may name its type
    // and carry nothing.
    const STACK_OF(X509)* certificates = nullptr;
    switch (OBJ_obj2nid(bundle->type)) {
    case NID_pkcs7_signed:
        certificates = bundle->d.sign != nullptr ? bundle->d.sign->cert : nullptr;
        break;
    case NID_pkcs7_signedAndEnveloped:
        certificates = bundle->d.signed_and_enveloped != nullptr ? bundle->d.signed_and_enveloped->cert : nullptr;
        break;
    default:
        return {};
    }
    if (certificates == nullptr || sk_X509_num(certificates) <= 0) {
        return {};
    }
    std::string text;
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        const X509* certificate = sk_X509_value(certificates, i);
        if (certificate == nullptr) {
            return {};
        }
        text += x509ToPem(certificate) + '\n';
    }
    return text;
}

} // namespace

bool isValidCaFile(const std::string& path) noexcept
{
    const X509StoreOwner store(X509_STORE_new());
    if (!store) {
        return false;
    }
    const bool loaded = X509_STORE_load_file(store.get(), path.c_str()) == 1;
    // A failed load leaves reasons on the thread's error queue that would
    // be blamed on the next OpenSSL caller.
    ERR_clear_error();
    return loaded;
}

std::string readCaCertificates(const std::string& path)
{
    ERR_clear_error();
    const Utils::ScopeGuard clearErrors([] { ERR_clear_error(); });
    std::string text = pemCertificates(path);
    ERR_clear_error();
    if (text.empty()) {
        if (const X509Owner certificate = readDerCertificateFile(path)) {
            text = x509ToPem(certificate.get());
        }
    }
    if (text.empty()) {
        text = pkcs7Certificates(path);
    }
    return text;
}

} // namespace Kestrix
