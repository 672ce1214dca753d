// Typed reads of a token object's attributes.
#pragma once

#include <optional>

#include "pkcs11/AttributeMap.h"
#include "pkcs11/Object.h"
#include "pkcs11/TypedAttribute.h"

namespace Kestrix::details {

// The attribute of the type in the map, or null.
template <vondrel::pkcs11::AttributeType Type>
const vondrel::pkcs11::TypedAttribute<Type>* findAttribute(const vondrel::pkcs11::AttributeMap& attributes)
{
    return static_cast<const vondrel::pkcs11::TypedAttribute<Type>*>(attributes.find(Type));
}

// The object's value of the attribute; none when the token does not give it.
template <vondrel::pkcs11::AttributeType Type>
auto readAttribute(const vondrel::pkcs11::Object& object)
    -> std::optional<decltype(vondrel::pkcs11::TypedAttribute<Type>::value)>
{
    const vondrel::pkcs11::AttributeMap values = object.getAttributeValues({Type});
    const auto* attribute = findAttribute<Type>(values);
    if (attribute == nullptr) {
        return std::nullopt;
    }
    return attribute->value;
}

} // namespace Kestrix::details
