#include "symmetric/TokenDigester.h"

#include "p11/P11Dealers.h"
#include "base/XtengErrors.h"

#include <cstring>
#include <memory>

namespace vdengine {

namespace {

constexpr size_t kLargestDigest = 64;

} // namespace

TokenDigester::~TokenDigester()
{
    for (size_t i = 0; i < count_; ++i)
        delete dealers_[i];
    OPENSSL_free(dealers_);
}

TokenDigester* TokenDigester::create(int nid)
{
    auto* digester = new TokenDigester(nid);
    if (digester == nullptr)
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
    return digester;
}

int TokenDigester::append(GostDealer* dealer)
{
    std::unique_ptr<GostDealer> owned(dealer);
    if (owned == nullptr)
        return 0;
    if (count_ == capacity_) {
        const size_t capacity = capacity_ == 0 ? 1 : capacity_ * 2;
        auto* grown = static_cast<GostDealer**>(OPENSSL_realloc(dealers_, capacity * sizeof(GostDealer*)));
        if (grown == nullptr) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        dealers_ = grown;
        capacity_ = capacity;
    }
    dealers_[count_++] = owned.release();
    return 1;
}

int TokenDigester::addSession(VD_ENG_P11_SESS* session)
{
    return append(GostDealer::create(session).release());
}

Digester* TokenDigester::duplicate() const
{
    std::unique_ptr<TokenDigester> copy(create(nid_));
    if (copy == nullptr)
        return nullptr;
    copy->buffer_ = buffer_.copy();
    for (size_t i = 0; i < count_; ++i)
        if (!copy->append(dealers_[i]->copy().release()))
            return nullptr;
    return copy.release();
}

int TokenDigester::update(const void* data, size_t length)
{
    return buffer_.add(data, length);
}

int TokenDigester::final(unsigned char* output, size_t outputSize)
{
    if (count_ == 0) {
        XTENG_RAISE(xteng::session_not_set);
        return 0;
    }
    const size_t length = outputSize < kLargestDigest ? outputSize : kLargestDigest;
    // Modules refuse a null data pointer even for an empty message.
    static const unsigned char kNothing = 0;
    const unsigned char* data = buffer_.data() != nullptr ? buffer_.data() : &kNothing;
    for (size_t i = 0; i < count_; ++i) {
        unsigned char digest[kLargestDigest] = {};
        if (!dealers_[i]->digest(nid_, data, buffer_.length(), digest, sizeof digest))
            return 0;
        if (i == 0) {
            std::memcpy(output, digest, length);
        } else if (std::memcmp(output, digest, length) != 0) {
            XTENG_RAISE(xteng::wrong_data_from_token);
            return 0;
        }
    }
    return 1;
}

} // namespace vdengine
