/* Key protection: the GOST 28147-89 and CryptoPro key wraps of RFC 4357
 * with KEK diversification, KExp15 and KImp15 of R 1323565.1.017-2018, and
 * the key-encryption key derived from a UKM. */
#ifndef VD_CRYPT_KEYWRAP_H
#define VD_CRYPT_KEYWRAP_H

#include "vd_crypt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Written by wrap, read by unwrap. */
typedef struct vd_crypt_wrapped_key {
    unsigned char ukm[16]; /* the first ukm_len bytes are valid */
    uint64_t ukm_len;      /* 8 to 16 */
    unsigned char encrypted_key[32];
    unsigned char mac[4];
} vd_crypt_wrapped_key;

int vd_crypt_wrap_key_4357(vd_crypt_ctx* handle, int type, const unsigned char* kek, size_t kek_length,
                           const unsigned char* cek, size_t cek_length, const unsigned char* ukm,
                           size_t ukm_length, vd_crypt_wrapped_key* wrapped);
/* A MAC mismatch leaves 32 zero bytes in the output. */
int vd_crypt_unwrap_key_4357(vd_crypt_ctx* handle, int type, const unsigned char* kek, size_t kek_length,
                             const vd_crypt_wrapped_key* wrapped, unsigned char* output,
                             size_t output_length);
int vd_crypt_wrap_key_cryptopro(vd_crypt_ctx* handle, int type, const unsigned char* kek, size_t kek_length,
                                const unsigned char* cek, size_t cek_length, const unsigned char* ukm,
                                size_t ukm_length, vd_crypt_wrapped_key* wrapped);
int vd_crypt_unwrap_key_cryptopro(vd_crypt_ctx* handle, int type, const unsigned char* kek,
                                  size_t kek_length, const vd_crypt_wrapped_key* wrapped,
                                  unsigned char* output, size_t output_length);
/* Diversifies the 32-byte KEK in place with an 8-byte UKM. */
int vd_crypt_diversify_kek(vd_crypt_ctx* handle, int type, unsigned char* kek, size_t kek_length,
                           const unsigned char* ukm, size_t ukm_length);

/* Magma and Kuznyechik; the IV is n/2 bytes and the export n + 32 bytes.
 * A null output only stores the export length. */
int vd_crypt_kexp15(vd_crypt_ctx* handle, int type, const unsigned char* mac_key, size_t mac_key_length,
                    const unsigned char* enc_key, size_t enc_key_length, const unsigned char* key,
                    size_t key_length, const unsigned char* iv, size_t iv_length, unsigned char* output,
                    size_t* output_length);
/* A MAC mismatch leaves the output untouched. */
int vd_crypt_kimp15(vd_crypt_ctx* handle, int type, const unsigned char* mac_key, size_t mac_key_length,
                    const unsigned char* enc_key, size_t enc_key_length, const unsigned char* exported,
                    size_t exported_length, const unsigned char* iv, size_t iv_length, unsigned char* output,
                    size_t output_length);

/* Replaces the 32-byte key in place by the key-encryption key for the UKM. */
int vd_crypt_derive_kek(vd_crypt_ctx* handle, unsigned char* key, size_t key_length, const unsigned char* ukm,
                        size_t ukm_length);

#ifdef __cplusplus
}
#endif

#endif
