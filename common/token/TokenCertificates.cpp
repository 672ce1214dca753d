// Certificates on the token by object id: reading, labels, days left and
// writing.
#include "token/ObjectAttributes.h"
#include "token/TokenImpl.h"
#include "token/TranslatedCalls.h"
#include "token/Translation.h"

namespace Kestrix::details {

namespace {

using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::Object;

BadTokenContent contentError(const char* message)
{
    return BadTokenContent(ErrorText{message, tr(message)});
}

} // namespace

Object TokenImpl::singleCertificate(const ObjectId& id)
{
    std::vector<Object> certificates = session_->findCertificatesById(id).first;
    if (certificates.empty()) {
        throw contentError("No matching certificate found on token");
    }
    if (certificates.size() > 1) {
        throw contentError("Multiple certificates with the same CKA_ID found on token");
    }
    return certificates.front();
}

// A certificate without CKA_LABEL has the empty label, which is what
// PKCS#11 gives as the default; the label checks then find it unusable.
std::string TokenImpl::certificateLabel(const ObjectId& id)
{
    return translated([&] {
        ensureSession();
        return readAttribute<AttributeType::label>(singleCertificate(id)).value_or(std::string());
    });
}

} // namespace Kestrix::details
