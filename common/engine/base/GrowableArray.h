// A growable array on OpenSSL's heap, for code that must not throw: every
// growth reports failure instead (with the reason raised on the error
// queue), and the array is unchanged then. Plain values move with realloc;
// others (owners) are moved one by one into the grown block. A wiped array
// of plain values clears every block it gives back, as it grows and as it
// goes: it may hold secrets.
#pragma once

#include "base/XtengErrors.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace vdengine {

enum class ArrayMemory { plain, wiped };

template <typename T, ArrayMemory memory = ArrayMemory::plain>
class GrowableArray {
    static constexpr bool kPlainValues = std::is_trivially_copyable_v<T>;
    static constexpr bool kWiped = memory == ArrayMemory::wiped;
    static_assert(kPlainValues || !kWiped, "a wiped array holds plain values");
    static_assert(std::is_nothrow_move_constructible_v<T> && std::is_nothrow_destructible_v<T>,
                  "the values move and go without exceptions");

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
            destroyFrom(0);
            giveBack(data_, capacity_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    ~GrowableArray()
    {
        destroyFrom(0);
        giveBack(data_, capacity_);
    }

    // Room for at least n values; the size is unchanged.
    bool reserve(size_t n)
    {
        if (n <= capacity_)
            return true;
        if (n > static_cast<size_t>(-1) / sizeof(T)) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return false;
        }
        T* grown = moveInto(n);
        if (grown == nullptr) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return false;
        }
        data_ = grown;
        capacity_ = n;
        return true;
    }

    // n values; new ones are zeroed (plain values) or value-initialised.
    bool resize(size_t n)
    {
        if (!reserve(n))
            return false;
        if (n < size_)
            destroyFrom(n);
        if constexpr (kPlainValues) {
            if (n > size_)
                std::memset(static_cast<void*>(data_ + size_), 0, (n - size_) * sizeof(T));
        } else {
            for (size_t i = size_; i < n; ++i)
                new (data_ + i) T();
        }
        size_ = n;
        return true;
    }

    // Appends a value, doubling the room when it is full. On failure the
    // value is left as it was.
    bool push(const T& value)
    {
        if (!roomForOne())
            return false;
        new (data_ + size_) T(value);
        ++size_;
        return true;
    }
    bool push(T&& value)
    {
        if (!roomForOne())
            return false;
        new (data_ + size_) T(std::move(value));
        ++size_;
        return true;
    }

    // Appends copies of n plain values, growing to just the room needed.
    bool append(const T* values, size_t n)
    {
        static_assert(kPlainValues, "values are appended by copying their bytes");
        if (n == 0)
            return true;
        if (n > static_cast<size_t>(-1) - size_) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return false;
        }
        if (!reserve(size_ + n))
            return false;
        std::memcpy(static_cast<void*>(data_ + size_), values, n * sizeof(T));
        size_ += n;
        return true;
    }

    void clear()
    {
        destroyFrom(0);
        size_ = 0;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

private:
    bool roomForOne() { return size_ < capacity_ || reserve(capacity_ == 0 ? 1 : capacity_ * 2); }

    // A block for n values holding the present ones, the old block given
    // back; null (the old block kept) when the heap is exhausted.
    T* moveInto(size_t n)
    {
        if constexpr (kWiped) {
            return static_cast<T*>(OPENSSL_clear_realloc(data_, capacity_ * sizeof(T), n * sizeof(T)));
        } else if constexpr (kPlainValues) {
            return static_cast<T*>(OPENSSL_realloc(data_, n * sizeof(T)));
        } else {
            auto* grown = static_cast<T*>(OPENSSL_malloc(n * sizeof(T)));
            if (grown == nullptr)
                return nullptr;
            for (size_t i = 0; i < size_; ++i) {
                new (grown + i) T(std::move(data_[i]));
                data_[i].~T();
            }
            OPENSSL_free(data_);
            return grown;
        }
    }

    // Ends the values from index first on (wipes them in a wiped array);
    // the size is the caller's.
    void destroyFrom(size_t first)
    {
        if (first >= size_)
            return;
        if constexpr (kWiped)
            OPENSSL_cleanse(data_ + first, (size_ - first) * sizeof(T));
        if constexpr (!kPlainValues)
            for (size_t i = first; i < size_; ++i)
                data_[i].~T();
    }

    static void giveBack(T* block, size_t capacity)
    {
        if constexpr (kWiped)
            OPENSSL_clear_free(block, capacity * sizeof(T));
        else
            OPENSSL_free(block);
    }

    T* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace vdengine
