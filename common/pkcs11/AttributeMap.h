// A set of typed attributes, one per type, in ascending type order: the
// template handed to a module and the result of an attribute read.
#pragma once

#include <concepts>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "pkcs11/Attribute.h"
#include "pkcs11/Cryptoki.h"

namespace vondrel::pkcs11 {

template <typename T>
concept TypedAttributeValue = std::derived_from<std::remove_cvref_t<T>, Attribute>;

class AttributeMap {
public:
    AttributeMap() = default;

    template <TypedAttributeValue... Attributes>
        requires(sizeof...(Attributes) > 0)
    explicit AttributeMap(Attributes&&... attributes)
    {
        addAll(std::forward<Attributes>(attributes)...);
    }

    AttributeMap(AttributeMap&&) noexcept = default;
    AttributeMap& operator=(AttributeMap&&) noexcept = default;
    AttributeMap(const AttributeMap&) = delete;
    AttributeMap& operator=(const AttributeMap&) = delete;

    // Inserts in argument order; the first attribute of a type wins.
    template <TypedAttributeValue... Attributes>
    void addAll(Attributes&&... attributes)
    {
        (insert(std::make_unique<std::remove_cvref_t<Attributes>>(std::forward<Attributes>(attributes))),
         ...);
    }

    // Inserts a clone; an attribute of the same type already present stays.
    void add(const Attribute& attribute);
    // Inserts the empty receiving attribute for the entry's type and length.
    void addRaw(const CK_ATTRIBUTE& raw);

    // The attribute of the type, owned by the map, or null.
    Attribute* find(AttributeType type) const;
    Attribute* get(AttributeType type) const { return find(type); }

    std::size_t size() const noexcept { return attributes_.size(); }

    // One entry per attribute in ascending type order; the value addresses
    // point into the map's attributes, so a module writes them in place.
    std::vector<CK_ATTRIBUTE> toCkAttributes() const;

private:
    void insert(std::unique_ptr<Attribute> attribute);

    std::map<AttributeType, std::unique_ptr<Attribute>> attributes_;
};

} // namespace vondrel::pkcs11
