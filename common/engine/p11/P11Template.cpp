#include "p11/P11Template.h"

#include "base/MakeNothrow.h"
#include "base/XtengErrors.h"

#include <cstring>
#include <utility>

namespace vdengine {

namespace {

constexpr size_t kAlignment = 8;

size_t padded(size_t length)
{
    return (length + kAlignment - 1) / kAlignment * kAlignment;
}

} // namespace

std::unique_ptr<P11Template> P11Template::copy(const P11Template& other)
{
    std::unique_ptr<P11Template> made = makeNothrow<P11Template>();
    if (made == nullptr)
        return nullptr;
    if (other.attributes_.empty())
        return made;
    if (!made->pool_.append(other.pool_.data(), other.pool_.size())
        || !made->attributes_.append(other.attributes_.data(), other.attributes_.size()))
        return nullptr;
    for (size_t i = 0; i < made->attributes_.size(); ++i) {
        if (other.attributes_[i].pValue != nullptr) {
            const auto offset = static_cast<const unsigned char*>(other.attributes_[i].pValue) - other.pool_.data();
            made->attributes_[i].pValue = made->pool_.data() + offset;
        }
    }
    return made;
}

int P11Template::addUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value)
{
    return add(type, &value, sizeof value);
}

int P11Template::add(CK_ATTRIBUTE_TYPE type, const void* bytes, size_t length)
{
    if (length > 0 && bytes == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // All room first, so that a failure leaves the template as it was.
    const size_t offset = pool_.size();
    if (!attributes_.reserve(attributes_.size() + 1) || (length > 0 && !growPool(offset + padded(length))))
        return 0;
    if (length > 0)
        std::memcpy(pool_.data() + offset, bytes, length);
    attributes_.push({type, length > 0 ? pool_.data() + offset : nullptr, static_cast<CK_ULONG>(length)});
    return 1;
}

// A bigger pool built aside, the padding zeroed: every value moves into it
// while both pools are there, and the old one is wiped as it goes.
int P11Template::growPool(size_t size)
{
    Pool grown;
    if (!grown.resize(size))
        return 0;
    if (!pool_.empty())
        std::memcpy(grown.data(), pool_.data(), pool_.size());
    for (CK_ATTRIBUTE& attribute : attributes_)
        if (attribute.pValue != nullptr)
            attribute.pValue = grown.data() + (static_cast<unsigned char*>(attribute.pValue) - pool_.data());
    pool_ = std::move(grown);
    return 1;
}

} // namespace vdengine
