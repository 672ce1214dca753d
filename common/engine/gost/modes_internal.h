// What the mode entry points, MGM and the MACs share inside the library.
#pragma once

#include "cipher_ctx.h"

#include <cstddef>
#include <cstdint>

namespace vdgost::modes {

// Runs length bytes through the context's mode without cutting sections;
// in may equal out. ECB and CBC take whole blocks only.
void process(vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out, size_t length, bool decrypt);

// Wipes the key, the registers and the mode state; the context is idle.
void endOperation(vd_crypt_cipher_ctx* ctx);

} // namespace vdgost::modes

namespace vdgost::mgm {

// Bytes of associated data and text together that one nonce may cover.
uint64_t lengthLimit(size_t blockSize);
// Y1 and Z1 from the nonce, then the associated data hashed and padded.
void start(vd_crypt_cipher_ctx* ctx, const uint8_t* nonce, const uint8_t* aad, uint64_t aadLength);
// Feeds text blocks to the multilinear sum; a partial block waits.
void hash(vd_crypt_cipher_ctx* ctx, const uint8_t* data, size_t length);
// The full n-byte tag over everything hashed so far.
void tag(vd_crypt_cipher_ctx* ctx, uint8_t out[16]);

} // namespace vdgost::mgm
