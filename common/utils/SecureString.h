// The string type for PINs and passwords.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "utils/AllocatorWithRandom.h"
#include "utils/Random.h"

namespace Utils {

using SecureStringBase = std::basic_string<char, std::char_traits<char>, AllocatorWithRandom<char>>;

// Overwrites the room between the end of the text and the end of its
// buffer. Done through the string's own interface: grown into that room
// (within the capacity, so nothing moves), overwritten and cut back.
inline void wipeSpareRoom(SecureStringBase& text) noexcept
{
    const auto used = text.size();
    text.resize(text.capacity());
    wipeMemory(text.data() + used, text.size() - used);
    text.resize(used);
}

// A standard string whose text does not outlive it. Heap buffers are
// overwritten by the allocator before release. Texts of up to 15 characters
// (most PINs) live in the object's own buffer instead, which is overwritten
// when the string is destroyed, moved from or made shorter; so is the room
// a shorter text leaves in a heap buffer.
class SecureString : public SecureStringBase {
public:
    using SecureStringBase::SecureStringBase;

    SecureString() noexcept = default;
    SecureString(const SecureString&) = default;
    SecureString(SecureString&& other) noexcept : SecureStringBase(std::move(other)) { wipeSpareRoom(other); }
    // What the standard operators (+, substr) return.
    SecureString(const SecureStringBase& other) : SecureStringBase(other) {}
    SecureString(SecureStringBase&& other) noexcept : SecureStringBase(std::move(other)) { wipeSpareRoom(other); }

    ~SecureString()
    {
        // A heap buffer goes back to the allocator, which wipes it; the empty
        // text is then in the object's own buffer, wiped whole, with what an
        // earlier short text left there before the text moved to the heap.
        SecureStringBase::clear();
        SecureStringBase::shrink_to_fit();
        wipeSpareRoom(*this);
    }

    SecureString& operator=(const SecureString& other) { return assigned(other); }
    SecureString& operator=(const SecureStringBase& other) { return assigned(other); }
    SecureString& operator=(SecureString&& other) noexcept { return movedFrom(other); }
    SecureString& operator=(SecureStringBase&& other) noexcept { return movedFrom(other); }
    SecureString& operator=(const char* text) { return assigned(text); }
    SecureString& operator=(char c) { return assigned(1, c); }
    SecureString& operator=(std::initializer_list<char> chars) { return assigned(chars); }
    SecureString& operator=(std::string_view text) { return assigned(text); }

    template <typename... Arguments>
    SecureString& assign(Arguments&&... arguments)
    {
        return assigned(std::forward<Arguments>(arguments)...);
    }
    SecureString& assign(std::initializer_list<char> chars) { return assigned(chars); }

    template <typename... Arguments>
    SecureString& replace(Arguments&&... arguments)
    {
        SecureStringBase::replace(std::forward<Arguments>(arguments)...);
        wipeSpareRoom(*this);
        return *this;
    }
    SecureString& replace(const_iterator first, const_iterator last, std::initializer_list<char> chars)
    {
        return replace(first, last, chars.begin(), chars.end());
    }

    void clear() noexcept
    {
        SecureStringBase::clear();
        wipeSpareRoom(*this);
    }

    void resize(size_type count) { resize(count, char()); }
    void resize(size_type count, char c)
    {
        SecureStringBase::resize(count, c);
        wipeSpareRoom(*this);
    }

    SecureString& erase(size_type position = 0, size_type count = npos)
    {
        SecureStringBase::erase(position, count);
        wipeSpareRoom(*this);
        return *this;
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last)
    {
        const auto index = first - cbegin();
        SecureStringBase::erase(first, last);
        wipeSpareRoom(*this);
        return begin() + index;
    }

    void pop_back()
    {
        SecureStringBase::pop_back();
        wipeSpareRoom(*this);
    }

    // The standard swap of two short texts goes through a buffer on the
    // stack; moves leave nothing behind.
    void swap(SecureString& other) noexcept
    {
        SecureString held(std::move(other));
        other = std::move(*this);
        *this = std::move(held);
    }

private:
    template <typename... Arguments>
    SecureString& assigned(Arguments&&... arguments)
    {
        SecureStringBase::assign(std::forward<Arguments>(arguments)...);
        wipeSpareRoom(*this);
        return *this;
    }

    SecureString& movedFrom(SecureStringBase& other) noexcept
    {
        SecureStringBase::operator=(std::move(other));
        wipeSpareRoom(*this);
        wipeSpareRoom(other);
        return *this;
    }
};

inline void swap(SecureString& a, SecureString& b) noexcept
{
    a.swap(b);
}

} // namespace Utils
