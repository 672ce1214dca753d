// The signature challenge against the certificate a host keeps for an
// account: the private key of the id signs on the token.
#include "pkcs11/TypedAttribute.h"
#include "token/ChallengeVerifier.h"
#include "token/ObjectAttributes.h"
#include "token/TokenImpl.h"
#include "token/TranslatedCalls.h"

namespace Kestrix::details {

namespace {

using vondrel::pkcs11::AttributeMap;
using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::Object;
using vondrel::pkcs11::ObjectClass;
using vondrel::pkcs11::TypedAttribute;

} // namespace

bool TokenImpl::checkChallenge(const std::string& pem, const ObjectId& id)
{
    return translated([&] {
        ensureSession();
        // The certificates' id decides where the key is; the host's
        // certificate, not the token's, is the one checked.
        const ObjectId keyId = session_->findCertificatesById(id).second;
        const std::vector<Object> keys = session_->findObjects(AttributeMap(
            TypedAttribute<AttributeType::class_>(ObjectClass::privateKey), TypedAttribute<AttributeType::id>(keyId)));
        if (keys.empty()) {
            throw logonContentError("No private key found on token");
        }
        if (keys.size() > 1) {
            throw logonContentError("Multiple private keys with the same CKA_ID found on token");
        }
        const ChallengeForm form = challengeForm(readAttribute<AttributeType::keyType>(keys.front()));
        ChallengeVerifier verifier(form, pem, keys.front(), *session_);
        return verifier.run();
    });
}

} // namespace Kestrix::details
