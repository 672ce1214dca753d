// Typed attributes: a value in its natural form with the raw view (address
// and length) that a CK_ATTRIBUTE entry needs.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pkcs11/AttributeType.h"
#include "pkcs11/Cryptoki.h"

namespace vondrel::pkcs11 {

class Attribute {
public:
    virtual ~Attribute() = default;

    virtual std::unique_ptr<Attribute> clone() const = 0;
    // Same type and equal value.
    virtual bool equals(const Attribute& other) const = 0;
    virtual AttributeType type() const noexcept = 0;
    // Length of the value in CK_ATTRIBUTE form.
    virtual CK_ULONG size() const noexcept = 0;
    // First byte of the value; a module fills read results through it.
    virtual void* data() noexcept = 0;

protected:
    Attribute() = default;
    Attribute(const Attribute&) = default;
    Attribute& operator=(const Attribute&) = default;
};

namespace detail {

template <typename T>
bool sameValue(const T& left, const T& right)
{
    return left == right;
}

// Flags compare as the bytes a module stored, not as truth values.
template <>
inline bool sameValue<bool>(const bool& left, const bool& right)
{
    unsigned char leftByte = 0;
    unsigned char rightByte = 0;
    std::memcpy(&leftByte, &left, 1);
    std::memcpy(&rightByte, &right, 1);
    return leftByte == rightByte;
}

template <AttributeType Type, typename T, typename Derived>
class AttributeValueHolder : public Attribute {
public:
    AttributeValueHolder() = default;
    explicit AttributeValueHolder(T initial) : value(std::move(initial)) {}

    std::unique_ptr<Attribute> clone() const override
    {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }

    bool equals(const Attribute& other) const override
    {
        // One type number has one class, so equal types mean equal classes.
        return other.type() == Type && sameValue(value, static_cast<const Derived&>(other).value);
    }

    AttributeType type() const noexcept override { return Type; }
    CK_ULONG size() const noexcept override { return sizeof(T); }
    void* data() noexcept override { return &value; }

    T value{};
};

template <AttributeType Type>
class BoolAttribute : public AttributeValueHolder<Type, bool, BoolAttribute<Type>> {
    using Holder = AttributeValueHolder<Type, bool, BoolAttribute<Type>>;

public:
    using Holder::Holder;
    BoolAttribute() = default;
};

template <AttributeType Type, typename V>
class ScalarAttribute : public AttributeValueHolder<Type, V, ScalarAttribute<Type, V>> {
    using Holder = AttributeValueHolder<Type, V, ScalarAttribute<Type, V>>;
    static_assert(sizeof(V) == sizeof(CK_ULONG) || sizeof(V) == 1);

public:
    using Holder::Holder;
    ScalarAttribute() = default;
};

template <AttributeType Type, typename E>
class EnumAttribute : public AttributeValueHolder<Type, E, EnumAttribute<Type, E>> {
    using Holder = AttributeValueHolder<Type, E, EnumAttribute<Type, E>>;
    static_assert(sizeof(E) == sizeof(CK_ULONG));

public:
    using Holder::Holder;
    EnumAttribute() = default;
};

// The characters without a terminating NUL.
template <AttributeType Type>
class StringAttribute : public AttributeValueHolder<Type, std::string, StringAttribute<Type>> {
    using Holder = AttributeValueHolder<Type, std::string, StringAttribute<Type>>;

public:
    using Holder::Holder;
    StringAttribute() = default;

    CK_ULONG size() const noexcept override { return this->value.size(); }
    void* data() noexcept override { return this->value.data(); }
};

template <AttributeType Type>
class BufferAttribute
    : public AttributeValueHolder<Type, std::vector<unsigned char>, BufferAttribute<Type>> {
    using Holder = AttributeValueHolder<Type, std::vector<unsigned char>, BufferAttribute<Type>>;

public:
    using Holder::Holder;
    BufferAttribute() = default;

    CK_ULONG size() const noexcept override { return this->value.size(); }
    // Null for a vector without storage.
    void* data() noexcept override { return this->value.data(); }
};

} // namespace detail
} // namespace vondrel::pkcs11
