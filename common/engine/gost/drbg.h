// The masking generator: CTR_DRBG of NIST SP 800-90A with the block cipher
// derivation function, over the plain Kuznyechik block function.
#pragma once

#include "kuznyechik.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

struct vd_crypt_ctx;

inline constexpr size_t kVdCryptDrbgSeedSize = 48;
inline constexpr size_t kVdCryptDrbgEntropySize = 32;
inline constexpr size_t kVdCryptDrbgNonceSize = 8;
inline constexpr size_t kVdCryptDrbgAdditionalSize = 16;
inline constexpr uint64_t kVdCryptDrbgReseedInterval = 10000;
inline constexpr int kVdCryptDrbgEntropyTries = 10;

struct vd_crypt_drbg {
    uint8_t key[32];
    uint8_t v[16]; // big-endian counter
    uint64_t reseedCounter;
    // The process generation (fork_watch.h) the state was last seeded in:
    // a forked child reseeds before its first request.
    uint64_t generation;
    vdgost::kuznyechik::PlainKey schedule;
    pthread_mutex_t mutex;
};

// Entropy, nonce and personalisation must come to 48 bytes together.
int vd_crypt_drbg_instantiate(const uint8_t* entropy, size_t entropy_length, const uint8_t* nonce,
                              size_t nonce_length, const uint8_t* personalisation,
                              size_t personalisation_length, vd_crypt_drbg* drbg);
// Serialised by the generator's mutex; reseeds every 10000 requests and on
// the first request in a forked child.
int vd_crypt_drbg_generate(vd_crypt_ctx* handle, uint8_t* output, size_t length);
void vd_crypt_drbg_uninstantiate(vd_crypt_drbg* drbg);
void vd_crypt_drbg_df(const uint8_t input[48], uint8_t output[48]);
// provided is 48 bytes or null.
void vd_crypt_drbg_update(vd_crypt_drbg* drbg, const uint8_t* provided);

// Filler for the nonce, the reseed input and failed entropy: the kernel's
// generator. Not a source of secrets.
void vd_crypt_fallback_random(uint8_t* buffer, size_t length);
