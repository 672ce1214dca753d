/*
 * Builds a PKCS#10 request in memory, signs it and writes it out as PEM through a memory BIO.
 */
#include "token/CertificateRequest.h"

#include <new>

#include <openssl/pem.h>

#include "core/KestrixException.h"
#include "token/MemoryBio.h"
#include "token/OpensslOwners.h"

namespace Kestrix {

std::string createCertificateRequest(EVP_PKEY* key, const DistinguishedName& subject)
{
    const X509ReqOwner request(X509_REQ_new());
    if (!request) {
        throw std::bad_alloc();
    }
    if (X509_REQ_set_pubkey(request.get(), key) != 1) {
        throw OpensslError("Failed while setting pubkey");
    }
    // The name belongs to the request and is filled in place. It must be complete before signing,
    // because the signature covers it along with the public key.
    appendSubjectEntries(X509_REQ_get_subject_name(request.get()), subject);
    // No digest named: the key's default one.
    if (X509_REQ_sign(request.get(), key, nullptr) <= 0) {
        // Success is a positive signature length, not 1.
        throw OpensslError("Failed while signing certificate");
    }
    return requestToPem(request.get());
}

std::string requestToPem(const X509_REQ* request)
{
    const BioOwner bio = newMemoryBio();
    if (!bio || PEM_write_bio_X509_REQ(bio.get(), request) != 1) {
        throw OpensslError("Can't get PEM from X509_REQ");
    }
    return memoryBioText(bio.get());
}

} // namespace Kestrix
