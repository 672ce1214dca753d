/*
 * Keeps heap-held attributes keyed by their own type. Typed adds, clones and factory-made blanks
 * all go through insert, so the first-one-wins rule is kept in one place. The entries handed out
 * borrow the attributes' memory: the map has to outlive them, and a value whose length changes
 * needs a new set of entries.
 */
#include "pkcs11/AttributeMap.h"

#include "pkcs11/AttributeFactory.h"

namespace vondrel::pkcs11 {

void AttributeMap::insert(std::unique_ptr<Attribute> attribute)
{
    const AttributeType type = attribute->type();
    // Does nothing when the type is present, and the refused attribute is destroyed on return:
    // adding label "a" and then label "b" leaves "a".
    attributes_.try_emplace(type, std::move(attribute));
}

void AttributeMap::add(const Attribute& attribute)
{
    insert(attribute.clone());
}

void AttributeMap::addRaw(const CK_ATTRIBUTE& raw)
{
    insert(makeAttribute(raw));
}

// Const covers the map, not what its pointers lead to, so a caller can change the value of the
// attribute it gets.
Attribute* AttributeMap::find(AttributeType type) const
{
    const auto found = attributes_.find(type);
    return found == attributes_.end() ? nullptr : found->second.get();
}

std::vector<CK_ATTRIBUTE> AttributeMap::toCkAttributes() const
{
    std::vector<CK_ATTRIBUTE> entries;
    entries.reserve(attributes_.size());
    for (const auto& [type, attribute] : attributes_) {
        entries.push_back({static_cast<CK_ATTRIBUTE_TYPE>(type), attribute->data(), attribute->size()});
    }
    return entries;
}

} // namespace vondrel::pkcs11
