// Allocator that overwrites every block before giving it back, so secrets
// do not linger in freed heap memory.
#pragma once

#include <cstddef>
#include <new>

#include "utils/Random.h"

namespace Utils {

template <typename T>
struct AllocatorWithRandom {
    using value_type = T;

    AllocatorWithRandom() noexcept = default;
    template <typename U>
    AllocatorWithRandom(const AllocatorWithRandom<U>&) noexcept {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }

    void deallocate(T* p, std::size_t n) noexcept
    {
        wipeMemory(p, n * sizeof(T));
        ::operator delete(p);
    }

    template <typename U>
    bool operator==(const AllocatorWithRandom<U>&) const noexcept { return true; }
};

} // namespace Utils
