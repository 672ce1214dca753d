// Streebog-256 and Streebog-512 (GOST R 34.11-2012). Numbers are
// little-endian: byte 0 least significant.
#pragma once

#include "streebog_compress.h"

#include <cstddef>
#include <cstdint>

namespace vdgost::streebog {

inline constexpr size_t kBlockSize = 64;

struct State {
    uint64_t h[8];
    uint64_t n[8];
    uint64_t sigma[8];
    uint8_t buffer[kBlockSize];
    size_t fill;
    unsigned outputBits; // 256 or 512
    uint64_t scratch[kScratchWords]; // the compression's round values
};

void init(State* state, unsigned outputBits);
void update(State* state, const uint8_t* data, size_t length);
// Writes outputBits / 8 bytes and wipes the state.
void final(State* state, uint8_t* output);

} // namespace vdgost::streebog
