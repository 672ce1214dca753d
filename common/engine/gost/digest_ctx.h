// Digest and HMAC contexts.
#pragma once

#include "vd_crypt_digest.h"

#include <cstddef>
#include <cstdint>

struct vd_crypt_digest_ops {
    // Bytes allocated for a context's state and copied by vd_crypt_digest_dup.
    size_t stateSize;
    void (*init)(void* state, int type);
    void (*update)(void* state, const uint8_t* data, size_t length);
    void (*final)(void* state, uint8_t* output);
};

struct vd_crypt_digest_ctx {
    vd_crypt_ctx* handle;
    int type;
    size_t length;
    // A separate allocation of ops->stateSize bytes, owned by this context.
    void* state;
    // Must be the table for type; vd_crypt_digest_dup refuses a context where they disagree.
    const vd_crypt_digest_ops* ops;
};

inline constexpr size_t kVdCryptHmacMaxBlock = 64;

struct vd_crypt_hmac_ctx {
    vd_crypt_ctx* handle;
    vd_crypt_digest_ctx* digest;
    uint8_t k0[kVdCryptHmacMaxBlock];
    size_t blockSize;
    bool started;
};

// Operations of a digest type; null for an unknown type.
const vd_crypt_digest_ops* vd_crypt_digest_ops_of(int type);
