// Allocator for secrets: a block is wiped before it goes back to the heap.
#pragma once

#include <cstddef>
#include <new>
#include <string.h>

namespace Utils {

template <typename T>
struct AllocatorWithRandom {
    using value_type = T;

    AllocatorWithRandom() noexcept = default;
    template <typename U>
    AllocatorWithRandom(const AllocatorWithRandom<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }

    void deallocate(T* block, std::size_t count) noexcept
    {
        explicit_bzero(block, count * sizeof(T));
        ::operator delete(block);
    }

    template <typename U>
    bool operator==(const AllocatorWithRandom<U>&) const noexcept { return true; }
};

} // namespace Utils
