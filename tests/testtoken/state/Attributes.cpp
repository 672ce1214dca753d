/*
 * Converts between C++ values and the raw bytes of PKCS#11 attributes, and looks such values up in
 * a map. The read functions go through find and accept only the exact size that the matching
 * writer produces. A missing value and one of the wrong length therefore look the same to their
 * callers.
 */
#include "testtoken/state/Attributes.h"

#include <cstring>

namespace TestToken::Attr {

Bytes ulong(CK_ULONG value)
{
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

Bytes boolean(bool value)
{
    return Bytes{static_cast<CK_BYTE>(value ? CK_TRUE : CK_FALSE)};
}

Bytes text(std::string_view value)
{
    return Bytes(value.begin(), value.end());
}

Bytes byte(CK_BYTE value)
{
    return Bytes{value};
}

const Bytes* find(const AttributeValues& values, CK_ATTRIBUTE_TYPE type)
{
    auto found = values.find(type);
    // The pointer leads into the map and is valid only while that entry exists.
    return found == values.end() ? nullptr : &found->second;
}

std::optional<CK_ULONG> readUlong(const AttributeValues& values, CK_ATTRIBUTE_TYPE type)
{
    const Bytes* bytes = find(values, type);
    if (!bytes || bytes->size() != sizeof(CK_ULONG))
        return std::nullopt;
    CK_ULONG value = 0;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
}

std::optional<bool> readBool(const AttributeValues& values, CK_ATTRIBUTE_TYPE type)
{
    const Bytes* bytes = find(values, type);
    if (!bytes || bytes->size() != 1)
        return std::nullopt;
    // Every nonzero byte counts as true, not just CK_TRUE.
    return (*bytes)[0] != CK_FALSE;
}

std::optional<CK_BYTE> readByte(const AttributeValues& values, CK_ATTRIBUTE_TYPE type)
{
    const Bytes* bytes = find(values, type);
    if (!bytes || bytes->size() != 1)
        return std::nullopt;
    return (*bytes)[0];
}

AttributeValues fromTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count)
{
    AttributeValues values;
    for (CK_ULONG i = 0; i < count; ++i) {
        const auto* begin = static_cast<const CK_BYTE*>(attributes[i].pValue);
        // With a null pValue the length is ignored and the type is still entered, so find then
        // returns an empty value and not nullptr.
        values[attributes[i].type] =
            begin ? Bytes(begin, begin + attributes[i].ulValueLen) : Bytes{};
    }
    return values;
}

} // namespace TestToken::Attr
