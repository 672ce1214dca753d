/* GOST R 34.11-94 and Streebog digests, HMAC over them and the KDFs of
 * R 50.1.113-2016. */
#ifndef VD_CRYPT_DIGEST_H
#define VD_CRYPT_DIGEST_H

#include "vd_crypt.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vd_crypt_digest_ctx vd_crypt_digest_ctx;
typedef struct vd_crypt_hmac_ctx vd_crypt_hmac_ctx;

/* Digest length of a type in bytes; 0 for an unknown type. */
size_t vd_crypt_digest_size(int type);

int vd_crypt_digest_new(vd_crypt_ctx* handle, int type, vd_crypt_digest_ctx** out);
int vd_crypt_digest_dup(const vd_crypt_digest_ctx* source, vd_crypt_digest_ctx** destination);
void vd_crypt_digest_free(vd_crypt_digest_ctx* ctx);
int vd_crypt_digest_type(const vd_crypt_digest_ctx* ctx);
int vd_crypt_digest_init(vd_crypt_digest_ctx* ctx);
void vd_crypt_digest_update(vd_crypt_digest_ctx* ctx, const void* data, size_t length);
/* A null output only stores the digest length. */
int vd_crypt_digest_final(vd_crypt_digest_ctx* ctx, unsigned char* output, size_t* length);
/* One-shot digest; output holds vd_crypt_digest_size(type) bytes. */
void vd_crypt_digest(int type, const void* data, size_t length, unsigned char* output);

int vd_crypt_hmac_new(vd_crypt_ctx* handle, int type, vd_crypt_hmac_ctx** out);
int vd_crypt_hmac_dup(const vd_crypt_hmac_ctx* source, vd_crypt_hmac_ctx** destination);
void vd_crypt_hmac_free(vd_crypt_hmac_ctx* ctx);
int vd_crypt_hmac_type(const vd_crypt_hmac_ctx* ctx);
int vd_crypt_hmac_init(vd_crypt_hmac_ctx* ctx, const unsigned char* key, size_t key_length);
void vd_crypt_hmac_update(vd_crypt_hmac_ctx* ctx, const void* data, size_t length);
int vd_crypt_hmac_final(vd_crypt_hmac_ctx* ctx, unsigned char* output, size_t* length);

/* KDF_TREE_GOSTR3411_2012_256: bytes offset..offset+length-1 of the
 * L-byte output for data = label || 00 || seed. */
int vd_crypt_kdf_tree(vd_crypt_ctx* handle, const unsigned char* key, size_t key_length,
                      const unsigned char* data, size_t data_length, unsigned r, size_t l,
                      size_t offset, size_t length, unsigned char* output);
/* KDF_GOSTR3411_2012_256: 32 bytes of output. */
int vd_crypt_kdf_256(vd_crypt_ctx* handle, const unsigned char* key, size_t key_length,
                     const unsigned char* data, size_t data_length, unsigned char* output,
                     size_t output_length);

#ifdef __cplusplus
}
#endif

#endif
