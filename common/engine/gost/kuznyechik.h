// Kuznyechik block function: a plain key schedule for the library's own
// generator, and the masked key state used for callers' keys.
#pragma once

#include "kuznyechik_tables.h"

#include <cstddef>
#include <cstdint>

namespace vdgost::kuznyechik {

inline constexpr size_t kBlockSize = 16;
inline constexpr size_t kKeySize = 32;
inline constexpr int kRounds = 10;

struct PlainKey {
    Block encrypt[kRounds];
    Block decrypt[kRounds]; // L^-1 of the round keys, for the inner rounds
};

// Round keys as two XOR shares (K_i ^ S_i, S_i).
struct MaskedKey {
    Block encrypt[kRounds][2];
    Block decrypt[kRounds][2];
    uint8_t scheduleMasks[128];
    uint8_t work[kBlockSize];
};

// Random bytes a masked key needs: ten shares and the schedule masks.
inline constexpr size_t kMaskedRandomSize = kRounds * kBlockSize + sizeof(MaskedKey::scheduleMasks);

void setPlainKey(PlainKey* key, const uint8_t bytes[kKeySize]);
// The encryption round keys alone, for a generator that never decrypts: the
// decryption keys would take a pass over a table that is cold by then.
void setPlainEncryptKey(PlainKey* key, const uint8_t bytes[kKeySize]);
void encryptPlain(const PlainKey* key, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]);
void decryptPlain(const PlainKey* key, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]);

// A null random keeps the shares and masks already in the state.
void setMaskedKey(MaskedKey* key, const uint8_t bytes[kKeySize], const uint8_t* random);
void encryptMasked(const MaskedKey* key, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]);
void decryptMasked(const MaskedKey* key, const uint8_t in[kBlockSize], uint8_t out[kBlockSize]);

// The round keys K1..K10 of the standard's schedule.
void expandKey(const uint8_t bytes[kKeySize], Block roundKeys[kRounds]);

} // namespace vdgost::kuznyechik
