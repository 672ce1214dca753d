#include "p11/P11Template.h"

#include "base/XtengErrors.h"

#include <cstring>

namespace vdengine {

namespace {

constexpr size_t kAlignment = 8;

size_t padded(size_t length)
{
    return (length + kAlignment - 1) / kAlignment * kAlignment;
}

} // namespace

P11Template::~P11Template()
{
    // Templates may carry key values.
    OPENSSL_clear_free(pool_, poolSize_);
    OPENSSL_free(attributes_);
}

P11Template* P11Template::copy(const P11Template& other)
{
    auto* made = new P11Template;
    if (made == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (other.count_ == 0)
        return made;
    made->pool_ = other.poolSize_ > 0 ? static_cast<unsigned char*>(OPENSSL_memdup(other.pool_, other.poolSize_))
                                      : nullptr;
    made->attributes_ = static_cast<CK_ATTRIBUTE_PTR>(
        OPENSSL_memdup(other.attributes_, sizeof(CK_ATTRIBUTE) * other.count_));
    if ((other.poolSize_ > 0 && made->pool_ == nullptr) || made->attributes_ == nullptr) {
        delete made;
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    made->poolSize_ = other.poolSize_;
    made->count_ = other.count_;
    for (CK_ULONG i = 0; i < made->count_; ++i) {
        if (other.attributes_[i].pValue != nullptr) {
            const auto offset = static_cast<unsigned char*>(other.attributes_[i].pValue) - other.pool_;
            made->attributes_[i].pValue = made->pool_ + offset;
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
    const size_t offset = poolSize_;
    const size_t grownSize = poolSize_ + padded(length);
    unsigned char* pool = pool_;
    if (grownSize > poolSize_) {
        // A fresh block, so that the old one can be wiped as it goes.
        pool = static_cast<unsigned char*>(OPENSSL_zalloc(grownSize));
        if (pool == nullptr) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (poolSize_ > 0)
            std::memcpy(pool, pool_, poolSize_);
    }
    auto* attributes = static_cast<CK_ATTRIBUTE_PTR>(OPENSSL_realloc(attributes_, sizeof(CK_ATTRIBUTE) * (count_ + 1)));
    if (attributes == nullptr) {
        if (pool != pool_)
            OPENSSL_clear_free(pool, grownSize);
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    attributes_ = attributes;
    if (pool != pool_) {
        // Every value moves with the pool.
        for (CK_ULONG i = 0; i < count_; ++i)
            if (attributes_[i].pValue != nullptr)
                attributes_[i].pValue = pool + (static_cast<unsigned char*>(attributes_[i].pValue) - pool_);
        OPENSSL_clear_free(pool_, poolSize_);
        pool_ = pool;
        poolSize_ = grownSize;
    }
    if (length > 0)
        std::memcpy(pool_ + offset, bytes, length);
    attributes_[count_] = {type, length > 0 ? pool_ + offset : nullptr, static_cast<CK_ULONG>(length)};
    ++count_;
    return 1;
}

} // namespace vdengine
