// Big-endian words and counters, as GOST R 34.13-2015 writes its blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vdgost::bigendian {

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return v;
}

inline void store64(uint8_t* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = uint8_t(v);
        v >>= 8;
    }
}

inline uint32_t load32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Adds 1 to the big-endian number of length bytes, modulo 2^(8 length).
inline void increment(uint8_t* p, size_t length)
{
    for (size_t i = length; i-- > 0;) {
        if (++p[i] != 0)
            return;
    }
}

} // namespace vdgost::bigendian
