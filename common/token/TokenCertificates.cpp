// Certificates on the token by object id: reading, labels, days left and
// writing.
#include <openssl/x509.h>

#include "pkcs11/TypedAttribute.h"
#include "token/Certificate.h"
#include "token/CertificateValidity.h"
#include "token/ObjectAttributes.h"
#include "token/TokenImpl.h"
#include "token/TranslatedCalls.h"
#include "token/Translation.h"
#include "utils/Hex.h"

namespace Kestrix::details {

namespace {

using vondrel::pkcs11::AttributeMap;
using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::CertificateCategory;
using vondrel::pkcs11::CertificateType;
using vondrel::pkcs11::Object;
using vondrel::pkcs11::ObjectClass;
using vondrel::pkcs11::TypedAttribute;

// The one text serves both as the plain message and as the key that tr() looks up, so callers pass
// the untranslated wording.
BadTokenContent contentError(const char* message)
{
    return BadTokenContent(ErrorText{message, tr(message)});
}

std::vector<std::uint8_t> certificateDer(X509* certificate)
{
    // With a null output pointer i2d_X509 writes nothing and only returns the encoded length,
    // which sizes the buffer for the second call.
    const int length = i2d_X509(certificate, nullptr);
    if (length < 0) {
        throw OpensslError("Unable to get length of x509 object");
    }
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    // i2d_X509 moves the pointer it is given past the bytes it wrote, so it gets a copy and the
    // vector's own start stays untouched.
    unsigned char* cursor = der.data();
    if (i2d_X509(certificate, &cursor) < 0) {
        throw OpensslError("Unable to convert x509 object to DER");
    }
    return der;
}

} // namespace

Object TokenImpl::singleCertificate(const ObjectId& id)
{
    // Only the objects are needed here; the second half of the pair, the id they were found under,
    // matters to writeCertificate.
    std::vector<Object> certificates = session_->findCertificatesById(id).first;
    if (certificates.empty()) {
        throw contentError("No matching certificate found on token");
    }
    if (certificates.size() > 1) {
        throw contentError("Multiple certificates with the same CKA_ID found on token");
    }
    return certificates.front();
}

std::string TokenImpl::certificate(const ObjectId& id)
{
    return translated([&] {
        // Opened inside the translated call, so a failure to open the session is reported the same
        // way as a failed read.
        ensureSession();
        const std::optional<std::vector<unsigned char>> der = readAttribute<AttributeType::value>(singleCertificate(id));
        if (!der) {
            throw contentError("No certificate body found on token");
        }
        return derToPem(*der);
    });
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

int TokenImpl::certificateDaysLeft(const ObjectId& id)
{
    const X509Owner parsed = pemToX509(certificate(id));
    const TimeLeft left = timeUntilExpiry(parsed.get());
    // Both parts are tested because the last day before or after expiry has zero whole days: 0
    // days and -3600 seconds gives -1, while 0 days and 3600 seconds gives 0, still valid today.
    return left.days < 0 || left.seconds < 0 ? -1 : left.days;
}

// The old certificates go before the new one is made: a token that keeps
// one certificate per id would refuse the second.
void TokenImpl::writeCertificate(const std::string& pem, const ObjectId& id)
{
    translated([&] {
        ensureSession();
        // An unusable certificate is refused before the token changes.
        const X509Owner parsed = pemToX509(pem);
        checkCertificateValidity(parsed.get());
        // Both encodings are made before anything is destroyed, so a failure in either leaves the
        // old certificates in place.
        const std::vector<std::uint8_t> der = certificateDer(parsed.get());
        const std::vector<std::uint8_t> subject = subjectDer(parsed.get());

        // The new certificate is stored under the id this search returns, not the one passed in,
        // so a replacement stays under the variant its predecessor used.
        const auto [found, matchedId] = session_->findCertificatesById(id);
        std::string label = Utils::toHex(id);
        // The label has to be read before the loop below destroys the object it comes from. With
        // several old certificates the first one's label is kept; the hex id is used only when
        // there is no old certificate or it lacks the attribute, so a present but empty label
        // stays empty.
        if (!found.empty()) {
            label = readAttribute<AttributeType::label>(found.front()).value_or(label);
        }
        // All matches go, not just the first, since singleCertificate refuses an id that has more
        // than one.
        for (const Object& old : found) {
            session_->destroyObject(old.getHandle());
        }
        // The token attribute makes this a token object that outlives the session; without it the
        // certificate would vanish when the session closes. PKCS#11 also requires the subject for
        // an X.509 certificate, so it is passed beside the full DER value.
        session_->createObject(AttributeMap(
            TypedAttribute<AttributeType::class_>(ObjectClass::cert), TypedAttribute<AttributeType::token>(true),
            TypedAttribute<AttributeType::label>(label),
            TypedAttribute<AttributeType::certificateType>(CertificateType::x509),
            TypedAttribute<AttributeType::certificateCategory>(CertificateCategory::tokenUser),
            TypedAttribute<AttributeType::subject>(subject), TypedAttribute<AttributeType::id>(matchedId),
            TypedAttribute<AttributeType::value>(der)));
    });
}

} // namespace Kestrix::details
