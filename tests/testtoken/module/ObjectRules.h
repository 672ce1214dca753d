// The PKCS #11 rules for objects that do not depend on sessions: defaults of
// new objects, which attributes are sensitive or read-only, template matching.
#pragma once

#include "testtoken/state/Attributes.h"

namespace TestToken {

CK_OBJECT_CLASS objectClass(const AttributeValues& object);
bool isTokenObject(const AttributeValues& object);
bool isPrivateObject(const AttributeValues& object);

// Throws Failure(CKR_ATTRIBUTE_VALUE_INVALID) for a flag or number of the
// wrong length.
void checkValueLengths(const AttributeValues& values);

// An object an application creates: fills in defaults, refuses what is
// incomplete or what the module does not create. Throws Failure.
void completeCreatedObject(AttributeValues& object);

// One half of a generated key pair: the template with the defaults for the
// class and the generated values. Throws Failure(CKR_TEMPLATE_INCONSISTENT).
AttributeValues completeGeneratedKey(const AttributeValues& keyTemplate, CK_OBJECT_CLASS keyClass,
                                     CK_KEY_TYPE keyType, CK_MECHANISM_TYPE mechanism,
                                     const AttributeValues& generated);

// The secret key a derivation makes: the template with the defaults (a
// session object, private, not sensitive, extractable) and the value.
// Throws Failure(CKR_TEMPLATE_INCONSISTENT) or (CKR_ATTRIBUTE_VALUE_INVALID).
AttributeValues completeDerivedKey(const AttributeValues& keyTemplate, CK_KEY_TYPE keyType, const Bytes& value);

// Whether an attribute of this object is one whose value never leaves it: a
// private key's private values, a secret key's value while it is sensitive
// or not extractable.
bool isSensitiveAttribute(const AttributeValues& object, CK_ATTRIBUTE_TYPE type);

// CKR_OK, or why C_SetAttributeValue may not give the attribute this value.
CK_RV checkAttributeChange(const AttributeValues& object, CK_ATTRIBUTE_TYPE type, const Bytes& value);

// Hardware-feature objects match only a template that asks for their class.
bool matchesTemplate(const AttributeValues& object, const AttributeValues& searchTemplate);

} // namespace TestToken
