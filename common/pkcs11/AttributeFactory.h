// Makes the empty receiving attribute for a raw CK_ATTRIBUTE entry.
#pragma once

#include <memory>

#include "pkcs11/Attribute.h"
#include "pkcs11/Cryptoki.h"

namespace vondrel::pkcs11 {

// Only the entry's type and length count; pValue is not read. The result
// holds a zero value exactly ulValueLen bytes long. Throws
// WrongAttributeTypeException for a type without a class and
// WrongAttributeLengthException for a length its class does not take.
std::unique_ptr<Attribute> makeAttribute(const CK_ATTRIBUTE& raw);

} // namespace vondrel::pkcs11
