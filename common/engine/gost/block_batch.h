// Runs of independent blocks through a cipher context, four at a time.
#pragma once

#include "bytes.h"
#include "cipher_ctx.h"

#include <cstddef>
#include <cstdint>

namespace vdgost {

// A 64-bit block as the two halves the rounds take: GOST 28147-89 reads
// them little-endian; Magma reads the block as a big-endian number whose
// low half enters first. A XOR of blocks is the XOR of their halves.
struct Halves {
    uint32_t n1;
    uint32_t n2;
};

// Inline, so that a loop over one family's blocks keeps no test of it.
inline Halves loadHalves(int family, const uint8_t* p)
{
    if (family == VD_CRYPT_FAMILY_GOST89)
        return {loadLe32(p), loadLe32(p + 4)};
    return {loadBe32(p + 4), loadBe32(p)};
}

inline void storeHalves(int family, Halves h, uint8_t* p)
{
    if (family == VD_CRYPT_FAMILY_GOST89) {
        storeLe32(p, h.n1);
        storeLe32(p + 4, h.n2);
    } else {
        storeBe32(p, h.n2);
        storeBe32(p + 4, h.n1);
    }
}

// count blocks from in to out; in may equal out.
void encryptBlocks(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t count);
void decryptBlocks(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t count);

} // namespace vdgost
