/*
 * Turns a raw entry's type and length into an owned attribute that a module can then fill in
 * place. A switch built from the shared attribute table picks the class, and one of three helpers
 * makes it, depending on whether the class fixes the length or takes what is asked. Callers get a
 * finished object or an exception, never null.
 */
#include "pkcs11/AttributeFactory.h"

#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/TypedAttribute.h"

namespace vondrel::pkcs11 {

namespace {

template <typename Class>
std::unique_ptr<Attribute> makeFixedSize(CK_ULONG length)
{
    // A module writes into the value's own storage, so the length has to match exactly: a
    // modulusBits entry of length 4 throws where unsigned long has 8 bytes.
    if (length != sizeof(Class::value)) {
        throw WrongAttributeLengthException();
    }
    return std::make_unique<Class>();
}

template <typename Class>
std::unique_ptr<Attribute> makeText(CK_ULONG length)
{
    // Filled to the full length, since size() reports the string's length and the module writes
    // over these characters. Length 0 gives an empty value.
    return std::make_unique<Class>(std::string(length, '\0'));
}

template <typename Class>
std::unique_ptr<Attribute> makeBytes(CK_ULONG length)
{
    return std::make_unique<Class>(std::vector<unsigned char>(length));
}

} // namespace

std::unique_ptr<Attribute> makeAttribute(const CK_ATTRIBUTE& raw)
{
    // The enumeration has a fixed underlying type, so a number it does not name survives the cast
    // and falls to the default.
    switch (static_cast<AttributeType>(raw.type)) {
#define VONDREL_PKCS11_FIXED_CASE(name) \
    case AttributeType::name:           \
        return makeFixedSize<TypedAttribute<AttributeType::name>>(raw.ulValueLen);
// Number and enumeration rows pass a second argument. It is dropped here, because TypedAttribute
// already gives the class and the class's value member gives the length.
#define VONDREL_PKCS11_FIXED_CASE2(name, valueType) VONDREL_PKCS11_FIXED_CASE(name)
#define VONDREL_PKCS11_TEXT_CASE(name) \
    case AttributeType::name:          \
        return makeText<TypedAttribute<AttributeType::name>>(raw.ulValueLen);
#define VONDREL_PKCS11_BYTES_CASE(name) \
    case AttributeType::name:           \
        return makeBytes<TypedAttribute<AttributeType::name>>(raw.ulValueLen);

        // Arguments go by position: flag, number, enumeration, text, bytes. A swap of text and
        // bytes would still expand, but into the wrong helper.
        VONDREL_PKCS11_TYPED_ATTRIBUTES(VONDREL_PKCS11_FIXED_CASE, VONDREL_PKCS11_FIXED_CASE2,
                                        VONDREL_PKCS11_FIXED_CASE2, VONDREL_PKCS11_TEXT_CASE,
                                        VONDREL_PKCS11_BYTES_CASE)

#undef VONDREL_PKCS11_FIXED_CASE
#undef VONDREL_PKCS11_FIXED_CASE2
#undef VONDREL_PKCS11_TEXT_CASE
#undef VONDREL_PKCS11_BYTES_CASE
    default:
        // Also reached by types that AttributeType names but the table leaves out, such as owner.
        throw WrongAttributeTypeException(raw.type);
    }
}

} // namespace vondrel::pkcs11
