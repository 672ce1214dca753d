// TypedAttribute<type>: the one class that builds and reads attributes of a
// type, e.g. TypedAttribute<AttributeType::label>{"publicAuthDesc"}.
#pragma once

#include "pkcs11/Attribute.h"
#include "pkcs11/AttributeTable.h"

namespace vondrel::pkcs11 {

namespace detail {

// Defined only for the types of the table: the others are names only.
template <AttributeType Type>
struct TypedAttributeOf;

// Each of these five macros turns one attribute type into a specialization whose member type is
// the class for that sort of value.
#define VONDREL_PKCS11_FLAG_CLASS(name)                       \
    template <>                                               \
    struct TypedAttributeOf<AttributeType::name> {            \
        using type = BoolAttribute<AttributeType::name>;      \
    };
// The row also gives the C++ type of the number, since the attribute type alone does not settle
// it.
#define VONDREL_PKCS11_NUMBER_CLASS(name, valueType)                  \
    template <>                                                       \
    struct TypedAttributeOf<AttributeType::name> {                    \
        using type = ScalarAttribute<AttributeType::name, valueType>; \
    };
#define VONDREL_PKCS11_ENUM_CLASS(name, enumeration)                   \
    template <>                                                        \
    struct TypedAttributeOf<AttributeType::name> {                     \
        using type = EnumAttribute<AttributeType::name, enumeration>;  \
    };
#define VONDREL_PKCS11_TEXT_CLASS(name)                       \
    template <>                                               \
    struct TypedAttributeOf<AttributeType::name> {            \
        using type = StringAttribute<AttributeType::name>;    \
    };
#define VONDREL_PKCS11_BYTES_CLASS(name)                      \
    template <>                                               \
    struct TypedAttributeOf<AttributeType::name> {            \
        using type = BufferAttribute<AttributeType::name>;    \
    };

// The table receives the macros as arguments, so their order here must match its parameters: flag,
// number, enumeration, text, bytes. A new attribute needs only a row there, not a specialization
// here.
VONDREL_PKCS11_TYPED_ATTRIBUTES(VONDREL_PKCS11_FLAG_CLASS, VONDREL_PKCS11_NUMBER_CLASS,
                                VONDREL_PKCS11_ENUM_CLASS, VONDREL_PKCS11_TEXT_CLASS,
                                VONDREL_PKCS11_BYTES_CLASS)

#undef VONDREL_PKCS11_FLAG_CLASS
#undef VONDREL_PKCS11_NUMBER_CLASS
#undef VONDREL_PKCS11_ENUM_CLASS
#undef VONDREL_PKCS11_TEXT_CLASS
#undef VONDREL_PKCS11_BYTES_CLASS

} // namespace detail

// An alias, not a class of its own: it names the very class the table chose, which is why a found
// attribute can be cast to it. A type without a row fails to compile, because its TypedAttributeOf
// is declared but not defined.
template <AttributeType Type>
using TypedAttribute = typename detail::TypedAttributeOf<Type>::type;

} // namespace vondrel::pkcs11
