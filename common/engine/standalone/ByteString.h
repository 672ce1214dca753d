// Byte strings of the standalone mode: a view that owns nothing, and an
// owning string over a reallocation function, plain (OpenSSL's heap) or
// secure (OpenSSL's secure heap, wiped whenever a buffer is given back).
#pragma once

#include <cstddef>

namespace vdengine {

class StringView {
public:
    constexpr StringView() = default;
    constexpr StringView(const char* data, size_t size) : data_(data), size_(size) {}
    // A NUL-terminated text (without its NUL).
    static StringView ofText(const char* text);
    // A blank-padded field of CK_TOKEN_INFO, trailing blanks cut.
    static StringView ofTokenField(const unsigned char* field, size_t size);

    bool equals(StringView other) const;
    bool startsWith(StringView prefix) const;
    bool startsWith(const char* prefix) const;
    // The position of the first such byte at or after `from`, or -1.
    long find(char byte, size_t from = 0) const;
    // At most `count` bytes from `position` (both cut to what there is).
    StringView sub(size_t position, size_t count) const;
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    const char* data() const { return data_; }
    char front() const { return data_[0]; }
    char at(size_t position) const { return data_[position]; }
    // Drops the first n bytes (all of them when n is larger).
    void dropPrefix(size_t n);

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

enum class StringHeap { plain, secure };

// Bytes always followed by a NUL. Without state (empty, no buffer) until
// the first resize or assignment. Move-only; the buffer goes back to its
// heap (secure: wiped first) when the string is released or destroyed.
class OwnedString {
public:
    explicit OwnedString(StringHeap heap = StringHeap::plain) : heap_(heap) {}
    OwnedString(const OwnedString&) = delete;
    OwnedString& operator=(const OwnedString&) = delete;
    OwnedString(OwnedString&& other) noexcept;
    OwnedString& operator=(OwnedString&& other) noexcept;
    ~OwnedString() { release(); }

    void release();
    size_t size() const { return size_; }
    // The bytes; null while the string has no state.
    char* data() { return data_; }
    const char* data() const { return data_; }
    // The bytes as a NUL-terminated text ("" while without state).
    const char* text() const { return data_ != nullptr ? data_ : ""; }
    StringView view() const { return StringView(data_, size_); }
    bool hasState() const { return data_ != nullptr; }

    // n bytes (the first min(n, size) kept, the rest unset) and a NUL at n.
    // 0 when the heap gives no memory; the string is then unchanged.
    int resize(size_t n);
    // A copy of the view's bytes. 1/0 as resize.
    int assign(StringView bytes);
    int assign(const char* text) { return assign(StringView::ofText(text)); }
    void set(size_t position, char byte) { data_[position] = byte; }

private:
    StringHeap heap_;
    char* data_ = nullptr;
    size_t size_ = 0;
};

// An owning string on the secure heap, for PINs (the engine cannot use
// the suite's throwing Utils::SecureString).
class SecureHeapString : public OwnedString {
public:
    SecureHeapString() : OwnedString(StringHeap::secure) {}
};

} // namespace vdengine
