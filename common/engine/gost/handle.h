// The library handle: the caller's callbacks, the masking generator and
// the memory helpers every object uses.
#pragma once

#include "drbg.h"
#include "vd_crypt.h"

#include <cstring>
#include <new>
#include <type_traits>

struct vd_crypt_ctx {
    vd_crypt_rng_fn rng;
    vd_crypt_rng_fn key_rng;
    vd_crypt_alloc_fn alloc;
    vd_crypt_free_fn free;
    bool hasDrbg;
    vd_crypt_drbg drbg;
    bool clmul;
};

namespace vdgost {

// Zero-filled memory from the handle's allocator; null when it has none.
inline void* allocate(const vd_crypt_ctx* handle, size_t size)
{
    void* p = handle->alloc(size);
    if (p != nullptr)
        std::memset(p, 0, size);
    return p;
}

inline void release(const vd_crypt_ctx* handle, void* p)
{
    if (p != nullptr)
        handle->free(p);
}

// Trivial records only: the library's objects are plain data.
template <typename T>
T* allocateObject(const vd_crypt_ctx* handle)
{
    static_assert(std::is_trivially_copyable_v<T>);
    void* p = allocate(handle, sizeof(T));
    return p == nullptr ? nullptr : new (p) T{};
}

bool detectCarrylessMultiply();

} // namespace vdgost
