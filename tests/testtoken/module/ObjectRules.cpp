/*
 * Decides which attributes an object must have, which it gets by default and which may be read,
 * changed or searched for. New objects pass through one of the complete functions, which check
 * value lengths, refuse missing or contradictory attributes and fill the gaps. Later calls judge
 * the stored attributes with isSensitiveAttribute(), checkAttributeChange() and matchesTemplate().
 * The functions work on attribute maps alone and share no state; those that refuse a template
 * throw, while checkAttributeChange() returns its code.
 */
#include "testtoken/module/ObjectRules.h"

#include <algorithm>
#include <initializer_list>

#include "testtoken/VendorAbi.h"
#include "testtoken/module/Failure.h"

namespace TestToken {

namespace {

bool isOneOf(CK_ATTRIBUTE_TYPE type, std::initializer_list<CK_ATTRIBUTE_TYPE> types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Types listed here must have one-byte values. Both checkValueLengths() and checkAttributeChange()
// rely on the list, so a new flag left out of it escapes the length check.
bool isFlagAttribute(CK_ATTRIBUTE_TYPE type)
{
    return isOneOf(type, {CKA_TOKEN, CKA_PRIVATE, CKA_MODIFIABLE, CKA_COPYABLE, CKA_DESTROYABLE, CKA_TRUSTED,
                          CKA_SENSITIVE, CKA_ENCRYPT, CKA_DECRYPT, CKA_WRAP, CKA_UNWRAP, CKA_SIGN,
                          CKA_SIGN_RECOVER, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_DERIVE, CKA_EXTRACTABLE,
                          CKA_LOCAL, CKA_NEVER_EXTRACTABLE, CKA_ALWAYS_SENSITIVE, CKA_ALWAYS_AUTHENTICATE,
                          CKA_WRAP_WITH_TRUSTED});
}

// The values of these types are a CK_ULONG in the platform's own size.
bool isNumberAttribute(CK_ATTRIBUTE_TYPE type)
{
    return isOneOf(type, {CKA_CLASS, CKA_KEY_TYPE, CKA_CERTIFICATE_TYPE, CKA_CERTIFICATE_CATEGORY,
                          CKA_MODULUS_BITS, CKA_HW_FEATURE_TYPE, CKA_KEY_GEN_MECHANISM, CKA_VALUE_LEN,
                          CKA_JAVA_MIDP_SECURITY_DOMAIN});
}

void setDefault(AttributeValues& object, CK_ATTRIBUTE_TYPE type, Bytes value)
{
    // Does nothing when the attribute is already there, so the template's value wins over the
    // default.
    object.try_emplace(type, std::move(value));
}

// Only presence counts here; an attribute given with an empty value passes.
void requirePresent(const AttributeValues& object, std::initializer_list<CK_ATTRIBUTE_TYPE> types)
{
    for (CK_ATTRIBUTE_TYPE type : types)
        require(Attr::find(object, type) != nullptr, CKR_TEMPLATE_INCOMPLETE);
}

void setCommonDefaults(AttributeValues& object, bool isPrivate)
{
    setDefault(object, CKA_TOKEN, Attr::boolean(false));
    setDefault(object, CKA_PRIVATE, Attr::boolean(isPrivate));
    setDefault(object, CKA_MODIFIABLE, Attr::boolean(true));
    setDefault(object, CKA_LABEL, {});
}

void completePublicKey(AttributeValues& object)
{
    requirePresent(object, {CKA_KEY_TYPE});
    // A key type that cannot be read becomes CK_UNAVAILABLE_INFORMATION and ends in the default
    // case.
    switch (Attr::readUlong(object, CKA_KEY_TYPE).value_or(CK_UNAVAILABLE_INFORMATION)) {
    case CKK_RSA: {
        requirePresent(object, {CKA_MODULUS, CKA_PUBLIC_EXPONENT});
        const Bytes& modulus = object.at(CKA_MODULUS);
        const auto leadingZeros = std::find_if(modulus.begin(), modulus.end(), [](CK_BYTE b) { return b != 0; });
        const auto significant = static_cast<CK_ULONG>(modulus.end() - leadingZeros);
        // Replaces whatever the template said. A 257-byte modulus with one leading zero byte has
        // 256 significant bytes and so 2048 bits; the count goes by whole bytes.
        object[CKA_MODULUS_BITS] = Attr::ulong(significant * 8);
        break;
    }
    case CKK_EC: requirePresent(object, {CKA_EC_PARAMS, CKA_EC_POINT}); break;
    case CKK_GOSTR3410:
    case VendorAbi::kKeyTypeGostR3410_512: requirePresent(object, {CKA_GOSTR3410_PARAMS, CKA_VALUE}); break;
    default: fail(CKR_ATTRIBUTE_VALUE_INVALID);
    }
    setDefault(object, CKA_ID, {});
    setDefault(object, CKA_LOCAL, Attr::boolean(false));
    setDefault(object, CKA_VERIFY, Attr::boolean(true));
    setDefault(object, CKA_ENCRYPT, Attr::boolean(false));
    setDefault(object, CKA_WRAP, Attr::boolean(false));
    setDefault(object, CKA_DERIVE, Attr::boolean(false));
}

} // namespace

CK_OBJECT_CLASS objectClass(const AttributeValues& object)
{
    // An object without a readable class gets a value that matches none of the classes tested
    // here.
    return Attr::readUlong(object, CKA_CLASS).value_or(CK_UNAVAILABLE_INFORMATION);
}

// Without CKA_TOKEN an object belongs to the session, except a hardware feature, which belongs to
// the token.
bool isTokenObject(const AttributeValues& object)
{
    return Attr::readBool(object, CKA_TOKEN).value_or(objectClass(object) == CKO_HW_FEATURE);
}

bool isPrivateObject(const AttributeValues& object)
{
    return Attr::readBool(object, CKA_PRIVATE).value_or(false);
}

// Later code reads flags and numbers by their fixed size, so wrong lengths are turned away before
// a template is used.
void checkValueLengths(const AttributeValues& values)
{
    for (const auto& [type, value] : values) {
        if (isFlagAttribute(type))
            require(value.size() == 1, CKR_ATTRIBUTE_VALUE_INVALID);
        if (isNumberAttribute(type))
            require(value.size() == sizeof(CK_ULONG), CKR_ATTRIBUTE_VALUE_INVALID);
    }
}

// Completes the object in place and throws on the first broken rule, so the caller must not store
// it after a failure.
void completeCreatedObject(AttributeValues& object)
{
    checkValueLengths(object);
    requirePresent(object, {CKA_CLASS});
    switch (objectClass(object)) {
    case CKO_DATA:
        // A data object is public unless its creator says otherwise.
        setCommonDefaults(object, false);
        setDefault(object, CKA_APPLICATION, {});
        setDefault(object, CKA_VALUE, {});
        break;
    case CKO_CERTIFICATE:
        requirePresent(object, {CKA_CERTIFICATE_TYPE});
        // Only X.509 certificates must bring a subject and a value; other certificate types pass
        // without them.
        if (Attr::readUlong(object, CKA_CERTIFICATE_TYPE) == CKC_X_509)
            requirePresent(object, {CKA_SUBJECT, CKA_VALUE});
        setCommonDefaults(object, false);
        setDefault(object, CKA_ID, {});
        setDefault(object, CKA_TRUSTED, Attr::boolean(false));
        setDefault(object, CKA_CERTIFICATE_CATEGORY, Attr::ulong(0));
        break;
    case CKO_PUBLIC_KEY:
        setCommonDefaults(object, false);
        completePublicKey(object);
        break;
    default:
        // Private and secret keys come only from generation; hardware
        // features only from the token's maker.
        fail(CKR_ATTRIBUTE_VALUE_INVALID);
    }
}

// Builds one half of a key pair. The template may repeat the class and key type but not contradict
// them, and the values from generation are laid over it at the end.
AttributeValues completeGeneratedKey(const AttributeValues& keyTemplate, CK_OBJECT_CLASS keyClass,
                                     CK_KEY_TYPE keyType, CK_MECHANISM_TYPE mechanism,
                                     const AttributeValues& generated)
{
    checkValueLengths(keyTemplate);
    AttributeValues key = keyTemplate;
    if (auto given = Attr::readUlong(key, CKA_CLASS))
        require(*given == keyClass, CKR_TEMPLATE_INCONSISTENT);
    if (auto given = Attr::readUlong(key, CKA_KEY_TYPE))
        require(*given == keyType, CKR_TEMPLATE_INCONSISTENT);
    // These four are assigned, not defaulted, so a template cannot claim another origin for the
    // key.
    key[CKA_CLASS] = Attr::ulong(keyClass);
    key[CKA_KEY_TYPE] = Attr::ulong(keyType);
    key[CKA_LOCAL] = Attr::boolean(true);
    key[CKA_KEY_GEN_MECHANISM] = Attr::ulong(mechanism);
    const bool isPrivateKey = keyClass == CKO_PRIVATE_KEY;
    // Private keys default to CKA_PRIVATE true and public keys to false.
    setCommonDefaults(key, isPrivateKey);
    setDefault(key, CKA_ID, {});
    setDefault(key, CKA_DERIVE, Attr::boolean(false));
    if (isPrivateKey) {
        setDefault(key, CKA_SIGN, Attr::boolean(true));
        setDefault(key, CKA_SIGN_RECOVER, Attr::boolean(false));
        setDefault(key, CKA_DECRYPT, Attr::boolean(false));
        setDefault(key, CKA_UNWRAP, Attr::boolean(false));
        setDefault(key, CKA_SENSITIVE, Attr::boolean(true));
        setDefault(key, CKA_EXTRACTABLE, Attr::boolean(false));
        setDefault(key, CKA_ALWAYS_AUTHENTICATE, Attr::boolean(false));
        // Both history flags are taken from the values the key starts with, so they must follow
        // the defaults. A template silent on both gives a sensitive, non-extractable key with both
        // history flags true.
        key[CKA_ALWAYS_SENSITIVE] = key[CKA_SENSITIVE];
        key[CKA_NEVER_EXTRACTABLE] = Attr::boolean(!*Attr::readBool(key, CKA_EXTRACTABLE));
    } else {
        setDefault(key, CKA_VERIFY, Attr::boolean(true));
        setDefault(key, CKA_VERIFY_RECOVER, Attr::boolean(false));
        setDefault(key, CKA_ENCRYPT, Attr::boolean(false));
        setDefault(key, CKA_WRAP, Attr::boolean(false));
    }
    // Comes last so that generated key material overrides anything the template gave under the
    // same type.
    for (const auto& [type, value] : generated)
        key[type] = value;
    return key;
}

// Builds a secret key around a value that was already derived; the template can describe the key
// but not supply its value.
AttributeValues completeDerivedKey(const AttributeValues& keyTemplate, CK_KEY_TYPE keyType, const Bytes& value)
{
    checkValueLengths(keyTemplate);
    AttributeValues key = keyTemplate;
    if (auto given = Attr::readUlong(key, CKA_CLASS))
        require(*given == CKO_SECRET_KEY, CKR_TEMPLATE_INCONSISTENT);
    if (auto given = Attr::readUlong(key, CKA_KEY_TYPE))
        require(*given == keyType, CKR_TEMPLATE_INCONSISTENT);
    // The length can be confirmed but not chosen here: asking for 16 bytes when 32 were derived
    // fails.
    if (auto given = Attr::readUlong(key, CKA_VALUE_LEN))
        require(*given == value.size(), CKR_TEMPLATE_INCONSISTENT);
    require(Attr::find(key, CKA_VALUE) == nullptr, CKR_TEMPLATE_INCONSISTENT);
    key[CKA_CLASS] = Attr::ulong(CKO_SECRET_KEY);
    key[CKA_KEY_TYPE] = Attr::ulong(keyType);
    key[CKA_LOCAL] = Attr::boolean(false);
    // Goes with CKA_LOCAL false: the key was not generated on the token, so there is no generation
    // mechanism to name.
    key[CKA_KEY_GEN_MECHANISM] = Attr::ulong(CK_UNAVAILABLE_INFORMATION);
    setCommonDefaults(key, true);
    setDefault(key, CKA_ID, {});
    // Each use of the key has to be asked for in the template.
    for (CK_ATTRIBUTE_TYPE type : {CKA_DERIVE, CKA_ENCRYPT, CKA_DECRYPT, CKA_SIGN, CKA_VERIFY, CKA_WRAP, CKA_UNWRAP})
        setDefault(key, type, Attr::boolean(false));
    // With this and the next default, the derived value can be read back through
    // getAttributeValue() unless the template says otherwise.
    setDefault(key, CKA_SENSITIVE, Attr::boolean(false));
    setDefault(key, CKA_EXTRACTABLE, Attr::boolean(true));
    key[CKA_ALWAYS_SENSITIVE] = key[CKA_SENSITIVE];
    key[CKA_NEVER_EXTRACTABLE] = Attr::boolean(!*Attr::readBool(key, CKA_EXTRACTABLE));
    key[CKA_VALUE] = value;
    key[CKA_VALUE_LEN] = Attr::ulong(value.size());
    return key;
}

// For a private key the secret parts are withheld whatever its flags say. A secret key gives out
// its value only when CKA_SENSITIVE is false and CKA_EXTRACTABLE is true, and a missing flag
// counts as the stricter setting.
bool isSensitiveAttribute(const AttributeValues& object, CK_ATTRIBUTE_TYPE type)
{
    switch (objectClass(object)) {
    case CKO_PRIVATE_KEY:
        return isOneOf(type, {CKA_VALUE, CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_EXPONENT_1,
                              CKA_EXPONENT_2, CKA_COEFFICIENT});
    case CKO_SECRET_KEY:
        return type == CKA_VALUE
            && (Attr::readBool(object, CKA_SENSITIVE).value_or(true)
                || !Attr::readBool(object, CKA_EXTRACTABLE).value_or(false));
    default: return false;
    }
}

// Judges one change against the object as it stands and returns the reason for refusing it. Types
// that no rule mentions are allowed, including ones the object does not have yet.
CK_RV checkAttributeChange(const AttributeValues& object, CK_ATTRIBUTE_TYPE type, const Bytes& value)
{
    if (objectClass(object) == CKO_HW_FEATURE || !Attr::readBool(object, CKA_MODIFIABLE).value_or(true))
        return CKR_ATTRIBUTE_READ_ONLY;
    if (isOneOf(type, {CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_MODIFIABLE, CKA_KEY_TYPE, CKA_LOCAL,
                       CKA_KEY_GEN_MECHANISM, CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_EC_PARAMS,
                       CKA_EC_POINT, CKA_GOSTR3410_PARAMS, CKA_GOSTR3411_PARAMS, CKA_ALWAYS_SENSITIVE,
                       CKA_NEVER_EXTRACTABLE, CKA_CERTIFICATE_TYPE}))
        return CKR_ATTRIBUTE_READ_ONLY;
    if (isSensitiveAttribute(object, type))
        return CKR_ATTRIBUTE_READ_ONLY;
    // Values that are the object itself: a certificate, a key.
    if (type == CKA_VALUE || type == CKA_VALUE_LEN)
        return objectClass(object) == CKO_DATA ? CKR_OK : CKR_ATTRIBUTE_READ_ONLY;
    // Must stay ahead of the two protection checks, which read the first byte of the value.
    if (isFlagAttribute(type) && value.size() != 1)
        return CKR_ATTRIBUTE_VALUE_INVALID;
    if (isNumberAttribute(type) && value.size() != sizeof(CK_ULONG))
        return CKR_ATTRIBUTE_VALUE_INVALID;
    // A key may become more protected, never less.
    if (type == CKA_SENSITIVE && value[0] == CK_FALSE && Attr::readBool(object, CKA_SENSITIVE).value_or(false))
        return CKR_ATTRIBUTE_READ_ONLY;
    // Clearing the flag passes, setting it again does not. A missing flag counts as extractable,
    // so setting it then is no loosening.
    if (type == CKA_EXTRACTABLE && value[0] != CK_FALSE && !Attr::readBool(object, CKA_EXTRACTABLE).value_or(true))
        return CKR_ATTRIBUTE_READ_ONLY;
    return CKR_OK;
}

// Every attribute of the template must be present with exactly the same bytes, so an empty
// template matches everything but hardware features.
bool matchesTemplate(const AttributeValues& object, const AttributeValues& searchTemplate)
{
    // Hardware features stay out of ordinary searches and appear only when the template names
    // their class.
    if (objectClass(object) == CKO_HW_FEATURE && Attr::readUlong(searchTemplate, CKA_CLASS) != CKO_HW_FEATURE)
        return false;
    for (const auto& [type, value] : searchTemplate) {
        const Bytes* own = Attr::find(object, type);
        if (!own || *own != value)
            return false;
    }
    return true;
}

} // namespace TestToken
