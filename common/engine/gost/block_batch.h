// Runs of independent blocks through a cipher context; the 64-bit ciphers
// take them four at a time.
#pragma once

#include "cipher_ctx.h"

#include <cstddef>
#include <cstdint>

namespace vdgost {

// count blocks from in to out; in may equal out.
void encryptBlocks(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t count);
void decryptBlocks(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t count);

} // namespace vdgost
