// Byte-order loads and stores, and wiping of secrets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vdgost {

inline uint32_t loadLe32(const uint8_t* p)
{
    // Each byte is widened before its shift, since a plain p[3] << 24 would be done in signed int.
    // Working by bytes also frees p from any alignment.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint32_t loadBe32(const uint8_t* p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

inline void storeLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

inline void storeBe32(uint8_t* p, uint32_t v)
{
    p[3] = uint8_t(v);
    p[2] = uint8_t(v >> 8);
    p[1] = uint8_t(v >> 16);
    p[0] = uint8_t(v >> 24);
}

inline uint64_t loadLe64(const uint8_t* p)
{
    return uint64_t(loadLe32(p)) | uint64_t(loadLe32(p + 4)) << 32;
}

inline void storeLe64(uint8_t* p, uint64_t v)
{
    storeLe32(p, uint32_t(v));
    storeLe32(p + 4, uint32_t(v >> 32));
}

// Overwrites with zeros in a way the optimiser keeps.
inline void wipe(void* p, size_t n)
{
    // A zero length returns before p is used, so p may then be null.
    if (n != 0)
        explicit_bzero(p, n);
}

// The size comes from the static type: an array is wiped whole, but a pointer passed here would
// lose only its own value, not what it points to.
template <typename T>
inline void wipeObject(T& object)
{
    wipe(&object, sizeof object);
}

} // namespace vdgost
