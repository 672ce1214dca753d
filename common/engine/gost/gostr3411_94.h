// GOST R 34.11-94 (RFC 5831) with a chosen S-box set. Numbers are
// little-endian: byte 0 least significant.
#pragma once

#include "gost89.h"

#include <cstddef>
#include <cstdint>

namespace vdgost::gostr3411_94 {

inline constexpr size_t kBlockSize = 32;

struct State {
    uint64_t h[4];
    uint64_t sigma[4];
    uint8_t buffer[kBlockSize];
    size_t fill;
    uint64_t length; // bytes
    gost89::ExpandedSbox sbox;
    uint32_t keys[4][8]; // K1..K4 of the current step
};

void init(State* state, const gost89::SboxSet& sboxes);
void update(State* state, const uint8_t* data, size_t length);
// Writes 32 bytes and wipes the state.
void final(State* state, uint8_t* output);

} // namespace vdgost::gostr3411_94
