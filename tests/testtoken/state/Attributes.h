// Attribute values of a token object as raw PKCS#11 bytes (CK_ULONG in host
// order, CK_BBOOL as one byte, texts without a terminator), with the few
// conversions the module and the tests need.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkcs11/Cryptoki.h"

namespace TestToken {

using Bytes = std::vector<CK_BYTE>;
using AttributeValues = std::map<CK_ATTRIBUTE_TYPE, Bytes>;

namespace Attr {

Bytes ulong(CK_ULONG value);
Bytes boolean(bool value);
Bytes text(std::string_view value);
Bytes byte(CK_BYTE value);

// The value of an attribute read as the type, or nothing when the attribute
// is missing or has the wrong length.
std::optional<CK_ULONG> readUlong(const AttributeValues& values, CK_ATTRIBUTE_TYPE type);
std::optional<bool> readBool(const AttributeValues& values, CK_ATTRIBUTE_TYPE type);
std::optional<CK_BYTE> readByte(const AttributeValues& values, CK_ATTRIBUTE_TYPE type);
const Bytes* find(const AttributeValues& values, CK_ATTRIBUTE_TYPE type);

// The template's attributes as a map; a type given twice keeps its last value.
AttributeValues fromTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count);

} // namespace Attr
} // namespace TestToken
