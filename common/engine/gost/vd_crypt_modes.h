/* Cipher modes of GOST R 34.13-2015 (ECB, CTR, CFB, CBC, OFB), the counter
 * mode of GOST 28147-89 (CNT) and MGM, run through a cipher context, with
 * CryptoPro key meshing or ACPKM re-keying between sections. */
#ifndef VD_CRYPT_MODES_H
#define VD_CRYPT_MODES_H

#include "vd_crypt_cipher.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Read only during initialisation. */
typedef struct vd_crypt_cipher_params {
    int32_t mode;             /* VD_CRYPT_MODE_* */
    int32_t meshing;          /* VD_CRYPT_MESH_* */
    uint64_t section_size;    /* bytes between key changes; 0 keeps the default */
    uint64_t segment_size;    /* keystream bytes used per block; 0 means the block length */
    const unsigned char* iv;  /* IV, initial counter or MGM nonce */
    uint64_t iv_len;          /* at most 64 */
    const unsigned char* aad; /* MGM associated data */
    uint64_t aad_len;
} vd_crypt_cipher_params;

int vd_crypt_encrypt_init(vd_crypt_cipher_ctx* ctx, const unsigned char* key, size_t key_length,
                          const vd_crypt_cipher_params* params);
int vd_crypt_decrypt_init(vd_crypt_cipher_ctx* ctx, const unsigned char* key, size_t key_length,
                          const vd_crypt_cipher_params* params);

/* Input and output must not overlap at all; the in-place calls take one buffer. */
int vd_crypt_encrypt_update(vd_crypt_cipher_ctx* ctx, const unsigned char* input, unsigned char* output,
                            size_t length);
int vd_crypt_decrypt_update(vd_crypt_cipher_ctx* ctx, const unsigned char* input, unsigned char* output,
                            size_t length);
int vd_crypt_encrypt_update_inplace(vd_crypt_cipher_ctx* ctx, unsigned char* buffer, size_t length);
int vd_crypt_decrypt_update_inplace(vd_crypt_cipher_ctx* ctx, unsigned char* buffer, size_t length);

/* MGM writes its tag (a null tag only stores the tag length); the other
 * modes take a null tag and a null length. Both wipe the key state. */
int vd_crypt_encrypt_final(vd_crypt_cipher_ctx* ctx, unsigned char* tag, size_t* tag_length);
int vd_crypt_decrypt_final(vd_crypt_cipher_ctx* ctx, const unsigned char* tag, size_t tag_length);

/* Ends an operation of either direction without a tag and wipes the key state. */
void vd_crypt_cipher_reset(vd_crypt_cipher_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
