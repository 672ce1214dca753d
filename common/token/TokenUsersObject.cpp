// The users description object on the token: read, replaced, deleted.
#include <string>

#include "pkcs11/TypedAttribute.h"
#include "token/DestroyObjectsOnSuccess.h"
#include "token/TokenImpl.h"
#include "token/TranslatedCalls.h"
#include "token/Translation.h"

namespace Kestrix::details {

namespace {

using vondrel::pkcs11::AttributeMap;
using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::Object;
using vondrel::pkcs11::ObjectClass;
using vondrel::pkcs11::TypedAttribute;

constexpr const char* kLabel = "publicAuthDesc";
constexpr const char* kDefaultApplication = "kestrix";
constexpr const char* kAmbiguous =
    "publicAuthDesc object is ambiguous. There is more than one instance of this object on token";

// Found by class and label alone: the application text plays no part.
std::vector<Object> usersObjects(vondrel::pkcs11::Session& session)
{
    return session.findObjects(AttributeMap{TypedAttribute<AttributeType::class_>(ObjectClass::data),
                                            TypedAttribute<AttributeType::label>(std::string(kLabel))});
}

// The application text of the object that is replaced, when it has one.
std::string applicationOf(const Object& object)
{
    const AttributeMap values = object.getAttributeValues({AttributeType::application});
    const auto* application =
        static_cast<const TypedAttribute<AttributeType::application>*>(values.find(AttributeType::application));
    return application != nullptr ? application->value : std::string(kDefaultApplication);
}

} // namespace

std::vector<TokenUserDesc> TokenImpl::readUsers()
{
    return translated([&] {
        ensureSession();
        const std::vector<Object> objects = usersObjects(*session_);
        if (objects.empty()) {
            return std::vector<TokenUserDesc>{};
        }
        if (objects.size() > 1) {
            throw BadTokenContent(ErrorText{kAmbiguous, tr(kAmbiguous)});
        }
        const AttributeMap values = objects.front().getAttributeValues({AttributeType::value});
        const auto* value = static_cast<const TypedAttribute<AttributeType::value>*>(values.find(AttributeType::value));
        // A data object always has a value; one without reads as no text,
        // which is no description.
        return parseTokenUsers(value != nullptr ? std::string(value->value.begin(), value->value.end()) : std::string());
    });
}

void TokenImpl::writeUsers(const std::vector<TokenUserDesc>& users)
{
    translated([&] {
        ensureSession();
        const std::vector<Object> oldObjects = usersObjects(*session_);
        // The new object is made before the old ones go, so that a failure
        // anywhere leaves a description on the token, never none.
        const DestroyObjectsOnSuccess replaced(*session_, oldObjects);
        if (users.empty()) {
            return;
        }
        const std::string application = oldObjects.empty() ? kDefaultApplication : applicationOf(oldObjects.front());
        const std::string text = serializeTokenUsers(users);
        session_->createObject(AttributeMap{
            TypedAttribute<AttributeType::class_>(ObjectClass::data),
            TypedAttribute<AttributeType::token>(true),
            TypedAttribute<AttributeType::label>(std::string(kLabel)),
            TypedAttribute<AttributeType::application>(application),
            TypedAttribute<AttributeType::value>(std::vector<unsigned char>(text.begin(), text.end())),
        });
    });
}

void TokenImpl::deleteUsers()
{
    translated([&] { ensureSession(); });
    // The search and the destructions give the token library's own failures.
    for (const Object& object : usersObjects(*session_)) {
        session_->destroyObject(object.getHandle());
    }
}

} // namespace Kestrix::details
