// The cipher context and the block-level operations the modes, MACs and
// key wrap build on.
#pragma once

#include "mode_state.h"
#include "vd_crypt_cipher.h"

#include <cstddef>
#include <cstdint>

// Operation states of a cipher context.
enum {
    VD_CRYPT_STATE_IDLE = 0,
    VD_CRYPT_STATE_ENCRYPT = 3,
    VD_CRYPT_STATE_DECRYPT = 5,
    VD_CRYPT_STATE_MAC = 9
};

// What differs between the cipher families.
struct vd_crypt_block_ops {
    size_t keyStateSize;
    size_t randomSize; // masking bytes drawn on a refresh
    // schedules: the vdgost::gost89 schedule bits the key must serve.
    void (*setKey)(void* state, const uint8_t key[32], const uint8_t* random, unsigned schedules);
    void (*encrypt)(const void* state, const uint8_t* in, uint8_t* out);
    void (*decrypt)(const void* state, const uint8_t* in, uint8_t* out);
    void (*wipe)(void* state);
};

inline constexpr size_t kVdCryptRegisterSize = 64;
// Masking bytes drawn ahead: eight GOST 28147-89 or Magma refreshes, or two
// Kuznyechik ones.
inline constexpr size_t kVdCryptReserveSize = 576;

struct vd_crypt_cipher_ctx {
    vd_crypt_ctx* handle;
    int type;
    size_t blockSize;
    void* keyState;
    const vd_crypt_block_ops* ops;
    // Key changes by meshing since the last initialisation.
    uint64_t keyChanges;
    // The masked schedules a 64-bit cipher's key is built with: what the
    // operation set up at initialisation runs, all of them otherwise.
    unsigned schedules;
    // Masking randomness for the next refreshes, drawn in one generator call
    // and taken from the end; each refresh's part is wiped once used.
    size_t reserveLeft;
    // The process generation (fork_watch.h) the reserve was drawn in: a
    // forked child draws its own rather than use its parent's copy.
    uint64_t reserveGeneration;
    uint8_t reserve[kVdCryptReserveSize];
    int state;
    bool macBlockDone;
    // Mode and MAC registers (IV, shift register, counter, chaining value).
    uint8_t reg[kVdCryptRegisterSize];
    // The ACPKM master of OMAC-ACPKM, created on first need.
    vd_crypt_cipher_ctx* inner;
    // Mode and MAC state beside the registers.
    vd_crypt_mode_state mode;
};

inline int vd_crypt_cipher_family(int type)
{
    return type >> 4;
}

// Sets a 32-byte key; fresh masks are drawn when the key-change counter is
// a multiple of 8. Fails only when the masking generator does. Builds every
// masked schedule, for callers that use the context block by block.
int vd_crypt_cipher_set_key(vd_crypt_cipher_ctx* ctx, const uint8_t key[32]);
// The same for an operation that needs only some schedules (the
// vdgost::gost89 schedule bits); key changes by meshing keep the choice.
int vd_crypt_cipher_set_key_for(vd_crypt_cipher_ctx* ctx, const uint8_t key[32], unsigned schedules);
void vd_crypt_cipher_encrypt_block(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out);
void vd_crypt_cipher_decrypt_block(const vd_crypt_cipher_ctx* ctx, const uint8_t* in, uint8_t* out);
void vd_crypt_cipher_wipe_key(vd_crypt_cipher_ctx* ctx);
// The sixteen-round transform of the GOST 28147-89 MAC, in place on 8 bytes.
void vd_crypt_cipher_mac_rounds(const vd_crypt_cipher_ctx* ctx, uint8_t block[8]);
// CryptoPro key meshing (RFC 4357 2.3.2); register is the mode's first
// 8-byte register, encrypted with the new key, or null from a MAC.
int vd_crypt_cipher_mesh_cryptopro(vd_crypt_cipher_ctx* ctx, uint8_t* register8);
// ACPKM re-keying of Magma and Kuznyechik.
int vd_crypt_cipher_acpkm(vd_crypt_cipher_ctx* ctx);
