// Key pairs on the token: generation with the crypto-library key over the
// new pair, deletion with the certificates of the same id, and the pair that
// belongs to a certificate.
#include <utility>

#include "core/CurrentException.h"
#include "core/Format.h"
#include "pkcs11/TypedAttribute.h"
#include "token/Certificate.h"
#include "token/EngineKey.h"
#include "token/KeyPairTemplate.h"
#include "token/ObjectAttributes.h"
#include "token/PublicKeyValues.h"
#include "token/TokenImpl.h"
#include "token/TranslatedCalls.h"
#include "token/Translation.h"

namespace Kestrix::details {

namespace {

using vondrel::pkcs11::AttributeMap;
using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::Object;
using vondrel::pkcs11::ObjectClass;
using vondrel::pkcs11::Session;
using vondrel::pkcs11::TypedAttribute;

void destroyAll(Session& session, const std::vector<Object>& objects)
{
    for (const Object& object : objects) {
        session.destroyObject(object.getHandle());
    }
}

// The public key first. Refusals carry the token library's text; they are
// not the translated token errors, since the caller only learns that the
// generation failed.
std::pair<Object, Object> generatePair(Session& session, const KeyPairTemplate& pair)
{
    CK_MECHANISM mechanism{pair.mechanism, nullptr, 0};
    try {
        return session.generateKeyPair(pair.publicKey, pair.privateKey, &mechanism);
    } catch (...) {
        throw TokenSessionError(appendExceptionText("Failed to generate a key pair", ": "));
    }
}

// A pair the caller can never use is not left behind.
void destroyQuietly(Session& session, const std::pair<Object, Object>& keys) noexcept
{
    for (const Object* key : {&keys.first, &keys.second}) {
        try {
            session.destroyObject(key->getHandle());
        } catch (...) {
            // The caller still learns that the generation failed.
        }
    }
}

// What identifies the certificate's key pair on the token: an RSA private
// key by its minimal exponent and modulus, a GOST public key by its value.
AttributeMap keySearchFor(EVP_PKEY* key)
{
    if (isRsaKey(key)) {
        return AttributeMap(TypedAttribute<AttributeType::class_>(ObjectClass::privateKey),
                            TypedAttribute<AttributeType::publicExponent>(rsaKeyParameter(key, "e")),
                            TypedAttribute<AttributeType::modulus>(rsaKeyParameter(key, "n")));
    }
    if (isGostKey(key)) {
        return AttributeMap(TypedAttribute<AttributeType::class_>(ObjectClass::publicKey),
                            TypedAttribute<AttributeType::value>(publicKeyValue(key)));
    }
    throw logonContentError(format("Unsupported key type: %1%", "unknown"));
}

} // namespace

EVP_PKEY* TokenImpl::generateKeyPair(KeyAlgorithm algorithm, const ObjectId& id)
{
    return translated([&] {
        ensureSession();
        const KeyPairTemplate pair = keyPairTemplate(algorithm, id);
        if (!token_->isMechanismSupported(pair.mechanism)) {
            throw BadArgumentsError(pair.unsupportedMessage);
        }
        const std::pair<Object, Object> keys = generatePair(*session_, pair);
        EVP_PKEY* key = makeEngineKey(session_->getFunctionLists().getFunctionList(), session_->getHandle(),
                                      keys.second.getHandle(), keys.first.getHandle());
        if (key == nullptr) {
            destroyQuietly(*session_, keys);
            throw TokenSessionError("Failed to generate a key pair: the crypto engine refused the new keys");
        }
        return key;
    });
}

void TokenImpl::deleteKeyPair(const ObjectId& id)
{
    translated([&] {
        ensureSession();
        const auto [certificates, matchedId] = session_->findCertificatesById(id);
        destroyAll(*session_, certificates);

        const AttributeMap publicKeys(TypedAttribute<AttributeType::class_>(ObjectClass::publicKey),
                                      TypedAttribute<AttributeType::id>(matchedId),
                                      TypedAttribute<AttributeType::token>(true),
                                      TypedAttribute<AttributeType::verify>(true));
        destroyAll(*session_, session_->findObjects(publicKeys));

        const AttributeMap privateKeys(TypedAttribute<AttributeType::class_>(ObjectClass::privateKey),
                                       TypedAttribute<AttributeType::id>(matchedId),
                                       TypedAttribute<AttributeType::token>(true),
                                       TypedAttribute<AttributeType::private_>(true),
                                       TypedAttribute<AttributeType::sign>(true));
        const std::vector<Object> found = session_->findObjects(privateKeys);
        if (found.empty()) {
            throw logonContentError("No private key found on token");
        }
        destroyAll(*session_, found);
    });
}

Token::ObjectId TokenImpl::findKeyIdByCertificate(const std::string& pem)
{
    return translated([&] {
        ensureSession();
        const EvpPkeyOwner key = certificatePublicKey(pem);
        const std::vector<Object> found = session_->findObjects(keySearchFor(key.get()));
        if (found.empty()) {
            throw logonContentError("Key not found on token");
        }
        const std::optional<ObjectId> keyId = readAttribute<AttributeType::id>(found.front());
        if (!keyId) {
            constexpr const char* kNoId = "No CKA_ID attribute";
            throw BadTokenContent(ErrorText{kNoId, tr(kNoId)});
        }
        return *keyId;
    });
}

} // namespace Kestrix::details
