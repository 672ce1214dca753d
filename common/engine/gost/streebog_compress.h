// The compression function g_N of Streebog (GOST R 34.11-2012).
#pragma once

#include <cstdint>

namespace vdgost::streebog {

// Words of the caller's scratch area that compress uses for its round
// values; the caller wipes them when the digest ends.
inline constexpr int kScratchWords = 24;

// h = E(LPS(h ^ N), m) ^ h ^ m.
void compress(uint64_t h[8], const uint64_t n[8], const uint64_t m[8], uint64_t scratch[kScratchWords]);

} // namespace vdgost::streebog
