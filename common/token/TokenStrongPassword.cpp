// The token object's strong-password objects: private data objects labelled
// with the hex object id, replaced by creating the new one before the old
// ones are destroyed.
#include <string>

#include "pkcs11/TypedAttribute.h"
#include "token/StrongPassword.h"
#include "token/TokenImpl.h"
#include "token/TranslatedCalls.h"
#include "utils/Hex.h"
#include "utils/Random.h"
#include "utils/ScopeGuard.h"

namespace Kestrix::details {

namespace {

using vondrel::pkcs11::AttributeMap;
using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::ObjectClass;
using vondrel::pkcs11::TypedAttribute;

constexpr const char* kApplication = "kestrix";

AttributeMap strongPasswordSearch(const Token::ObjectId& id)
{
    return AttributeMap{TypedAttribute<AttributeType::class_>(ObjectClass::data),
                        TypedAttribute<AttributeType::label>(Utils::toHex(id)),
                        TypedAttribute<AttributeType::application>(std::string(kApplication))};
}

// The scrambled value gives the password to anyone who knows the token's
// serial number, so it is wiped as the password is.
void wipeValue(const AttributeMap& attributes) noexcept
{
    if (vondrel::pkcs11::Attribute* value = attributes.find(AttributeType::value)) {
        Utils::wipeMemory(value->data(), value->size());
    }
}

} // namespace

std::optional<Utils::SecureString> TokenImpl::readStrongPassword(const ObjectId& id)
{
    return translated([&]() -> std::optional<Utils::SecureString> {
        ensureSession();
        const std::vector<vondrel::pkcs11::Object> objects = session_->findObjects(strongPasswordSearch(id));
        if (objects.empty()) {
            return std::nullopt;
        }
        if (objects.size() > 1) {
            throw multipleStrongPasswordObjects();
        }
        const AttributeMap values = objects.front().getAttributeValues({AttributeType::value});
        const Utils::ScopeGuard wipe([&] { wipeValue(values); });
        const auto* value = static_cast<const TypedAttribute<AttributeType::value>*>(values.find(AttributeType::value));
        // A value the token does not give is as unreadable as a damaged one.
        if (value == nullptr) {
            throw CorruptedStrongPassword();
        }
        // Afresh: the value must have been written on this very token.
        const CK_TOKEN_INFO info = token_->getTokenInfo();
        return descrambleStrongPassword(value->value, info.serialNumber);
    });
}

void TokenImpl::writeStrongPassword(const Utils::SecureString& password, const ObjectId& id)
{
    translated([&] {
        if (!isUserLoggedIn()) {
            throw NotLoggedInException();
        }
        const std::vector<vondrel::pkcs11::Object> oldObjects = session_->findObjects(strongPasswordSearch(id));
        const CK_TOKEN_INFO info = token_->getTokenInfo();
        const AttributeMap newObject{
            TypedAttribute<AttributeType::class_>(ObjectClass::data),
            TypedAttribute<AttributeType::token>(true),
            TypedAttribute<AttributeType::private_>(true),
            TypedAttribute<AttributeType::label>(Utils::toHex(id)),
            TypedAttribute<AttributeType::application>(std::string(kApplication)),
            TypedAttribute<AttributeType::value>(scrambleStrongPassword(password, info.serialNumber))};
        const Utils::ScopeGuard wipe([&] { wipeValue(newObject); });
        // A failed creation leaves the old objects; a failed destruction
        // leaves the new one and those not yet destroyed.
        session_->createObject(newObject);
        for (const vondrel::pkcs11::Object& oldObject : oldObjects) {
            session_->destroyObject(oldObject.getHandle());
        }
    });
}

void TokenImpl::deleteStrongPassword(const ObjectId& id)
{
    translated([&] {
        ensureSession();
        const std::vector<vondrel::pkcs11::Object> objects = session_->findObjects(strongPasswordSearch(id));
        if (objects.empty()) {
            throw noStrongPasswordObject();
        }
        for (const vondrel::pkcs11::Object& object : objects) {
            session_->destroyObject(object.getHandle());
        }
    });
}

} // namespace Kestrix::details
