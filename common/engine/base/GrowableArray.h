// A growable array of plain values on OpenSSL's heap, for code that must
// not throw: every growth reports failure instead (with the reason raised
// on the error queue), and the array is unchanged then.
#pragma once

#include "base/XtengErrors.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

namespace vdengine {

template <typename T>
class GrowableArray {
    static_assert(std::is_trivially_copyable_v<T>, "the values move with realloc");

public:
    GrowableArray() = default;
    GrowableArray(const GrowableArray&) = delete;
    GrowableArray& operator=(const GrowableArray&) = delete;
    GrowableArray(GrowableArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0))
    {
    }
    GrowableArray& operator=(GrowableArray&& other) noexcept
    {
        if (this != &other) {
            OPENSSL_free(data_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~GrowableArray() { OPENSSL_free(data_); }

    // Room for at least n values; the size is unchanged.
    bool reserve(size_t n)
    {
        if (n <= capacity_)
            return true;
        if (n > static_cast<size_t>(-1) / sizeof(T)) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return false;
        }
        auto* grown = static_cast<T*>(OPENSSL_realloc(data_, n * sizeof(T)));
        if (grown == nullptr) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return false;
        }
        data_ = grown;
        capacity_ = n;
        return true;
    }

    // n values; new ones are zeroed.
    bool resize(size_t n)
    {
        if (!reserve(n))
            return false;
        if (n > size_)
            std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
        size_ = n;
        return true;
    }

    // Appends a value, doubling the room when it is full.
    bool push(const T& value)
    {
        if (size_ == capacity_ && !reserve(capacity_ == 0 ? 1 : capacity_ * 2))
            return false;
        data_[size_++] = value;
        return true;
    }

    void clear() { size_ = 0; }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace vdengine
