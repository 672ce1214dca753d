// The state of a cipher mode or MAC that a cipher context carries beside
// its register area.
#pragma once

#include <cstddef>
#include <cstdint>

// What changes the key between sections.
enum {
    VD_CRYPT_REKEY_NONE = 0,
    VD_CRYPT_REKEY_CRYPTOPRO = 1,
    VD_CRYPT_REKEY_ACPKM = 2,
    VD_CRYPT_REKEY_MASTER = 3 // OMAC-ACPKM: key and first subkey from the master
};

inline constexpr size_t kVdCryptMaxBlock = 16;

struct vd_crypt_mode_state {
    int mode;
    int rekey;
    size_t segment;        // s: keystream bytes used per block
    size_t registerLength; // m: bytes of the register in use
    size_t newest;         // CFB: where the newest segment sits in the register
    size_t used;           // bytes of the keystream block used; segment when spent
    uint8_t keystream[kVdCryptMaxBlock];
    uint64_t sectionLength;
    uint64_t sectionUsed;

    // MGM: counters, the multilinear sum (high and low word), the block
    // waiting to be hashed and the lengths hashed so far.
    uint8_t y[kVdCryptMaxBlock];
    uint8_t z[kVdCryptMaxBlock];
    uint64_t sum[2];
    uint8_t pending[kVdCryptMaxBlock];
    size_t pendingFill;
    uint64_t aadLength;
    uint64_t textLength;

    // MACs: the held-back last block and OMAC-ACPKM's current first subkey.
    uint8_t last[kVdCryptMaxBlock];
    size_t lastFill;
    uint8_t k1[kVdCryptMaxBlock];
};
