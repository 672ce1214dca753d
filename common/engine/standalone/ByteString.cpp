/*
 * Keeps byte strings on one of two OpenSSL heaps and offers views that only move a pointer and a
 * length over bytes held elsewhere. An owned buffer is grown, shrunk and given back through
 * reallocate, which picks the plain or secure path from the string's heap tag. The sizes passed
 * there include the trailing NUL, one more than size_, so that the secure path copies and wipes
 * the whole buffer.
 */
#include "standalone/ByteString.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace vdengine {

namespace {

// Size 0 frees; else the buffer at the new size (old contents kept), or
// null with the old buffer untouched.
void* plainReallocate(void* old, size_t /*oldSize*/, size_t newSize)
{
    if (newSize == 0) {
        OPENSSL_free(old);
        return nullptr;
    }
    return OPENSSL_realloc(old, newSize);
}

// The secure heap cannot grow in place: a new buffer takes the contents
// and the old one is wiped before it goes back.
void* secureReallocate(void* old, size_t oldSize, size_t newSize)
{
    void* fresh = nullptr;
    if (newSize != 0) {
        // Allocating before the old buffer is touched means a failure here leaves the caller's
        // string intact.
        fresh = OPENSSL_secure_malloc(newSize);
        if (fresh == nullptr)
            return nullptr;
        if (old != nullptr)
            std::memcpy(fresh, old, std::min(oldSize, newSize));
    }
    if (old != nullptr) {
        OPENSSL_cleanse(old, oldSize);
        OPENSSL_secure_free(old);
    }
    return fresh;
}

void* reallocate(StringHeap heap, void* old, size_t oldSize, size_t newSize)
{
    return heap == StringHeap::secure ? secureReallocate(old, oldSize, newSize)
                                      : plainReallocate(old, oldSize, newSize);
}

} // namespace

StringView StringView::ofText(const char* text)
{
    return text != nullptr ? StringView(text, std::strlen(text)) : StringView();
}

StringView StringView::ofTokenField(const unsigned char* field, size_t size)
{
    // A field of blanks alone shrinks to size 0; "ab" padded to 4 bytes gives size 2.
    while (size > 0 && field[size - 1] == ' ')
        --size;
    return StringView(reinterpret_cast<const char*>(field), size);
}

bool StringView::equals(StringView other) const
{
    // The size test comes first because an empty view may hold a null pointer, which memcmp must
    // not be given.
    return size_ == other.size_ && (size_ == 0 || std::memcmp(data_, other.data_, size_) == 0);
}

bool StringView::startsWith(StringView prefix) const
{
    return prefix.size_ <= size_ && (prefix.size_ == 0 || std::memcmp(data_, prefix.data_, prefix.size_) == 0);
}

bool StringView::startsWith(const char* prefix) const
{
    return startsWith(ofText(prefix));
}

long StringView::find(char byte, size_t from) const
{
    for (size_t i = from; i < size_; ++i)
        if (data_[i] == byte)
            return static_cast<long>(i);
    return -1;
}

StringView StringView::sub(size_t position, size_t count) const
{
    // Cutting the position first keeps the subtraction below from wrapping. With size 5, position
    // 3 and count 10 give 2 bytes, and position 9 gives an empty view.
    position = std::min(position, size_);
    return StringView(data_ + position, std::min(count, size_ - position));
}

void StringView::dropPrefix(size_t n)
{
    n = std::min(n, size_);
    data_ += n;
    size_ -= n;
}

OwnedString::OwnedString(OwnedString&& other) noexcept : heap_(other.heap_), data_(other.data_), size_(other.size_)
{
    other.data_ = nullptr;
    other.size_ = 0;
}

OwnedString& OwnedString::operator=(OwnedString&& other) noexcept
{
    if (this != &other) {
        // This must come before heap_ is overwritten, since the old buffer has to go back to the
        // heap it came from.
        release();
        heap_ = other.heap_;
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

void OwnedString::release()
{
    if (data_ != nullptr)
        reallocate(heap_, data_, size_ + 1, 0);
    data_ = nullptr;
    size_ = 0;
}

int OwnedString::resize(size_t n)
{
    void* fresh = reallocate(heap_, data_, data_ != nullptr ? size_ + 1 : 0, n + 1);
    if (fresh == nullptr)
        return 0;
    data_ = static_cast<char*>(fresh);
    data_[n] = '\0';
    size_ = n;
    return 1;
}

// The view must not point into this string's own buffer, which resize may free before the copy. An
// empty view still leaves a buffer holding just the NUL, so the string then has state.
int OwnedString::assign(StringView bytes)
{
    if (!resize(bytes.size()))
        return 0;
    if (!bytes.empty())
        std::memcpy(data_, bytes.data(), bytes.size());
    return 1;
}

} // namespace vdengine
