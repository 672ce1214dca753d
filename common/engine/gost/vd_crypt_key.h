/* GOST R 34.10-2012 (and 2001) key objects on the curves of vd_crypt.h:
 * keys, signatures and the VKO key agreement.
 *
 * Scalars, coordinates, signature halves and digests are little-endian
 * byte strings of the curve's coordinate length L (32 or 64): a private key
 * is L bytes, a public key x || y (2L), a signature r || s (2L). */
#ifndef VD_CRYPT_KEY_H
#define VD_CRYPT_KEY_H

#include "vd_crypt.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vd_crypt_key_ctx vd_crypt_key_ctx;

/* L for a curve id: 32 or 64; 0 for an unknown id. */
size_t vd_crypt_paramset_key_size(int paramset);
/* 2L; 0 for an unknown id. */
size_t vd_crypt_paramset_pubkey_size(int paramset);

/* A curve's numbers: y^2 = x^3 + ax + b over GF(p), base point (x, y) of
 * prime order q, the group's order q times the cofactor. Each number is L
 * bytes, little-endian, in the first L bytes of its array. */
typedef struct vd_crypt_curve_numbers {
    size_t length; /* L */
    unsigned cofactor;
    unsigned char p[64];
    unsigned char a[64];
    unsigned char b[64];
    unsigned char q[64];
    unsigned char x[64];
    unsigned char y[64];
} vd_crypt_curve_numbers;

/* VD_CRYPT_INVALID_PARAMSET for an unknown id. */
int vd_crypt_curve_get_numbers(int paramset, vd_crypt_curve_numbers* out);

int vd_crypt_key_new(vd_crypt_ctx* handle, int algorithm, int paramset, vd_crypt_key_ctx** out);
/* Wipes the private scalar; null is ignored. */
void vd_crypt_key_free(vd_crypt_key_ctx* key);
/* Either key may be null; with validate set the values are checked (range,
 * curve, agreement of the two). */
int vd_crypt_key_set(vd_crypt_key_ctx* key, const unsigned char* public_key, size_t public_length,
                     const unsigned char* private_key, size_t private_length, int validate);
/* A null output only stores the length. The public key is derived from the
 * private one on first need. */
int vd_crypt_key_get_public(vd_crypt_key_ctx* key, unsigned char* output, size_t* length);
int vd_crypt_key_get_private(const vd_crypt_key_ctx* key, unsigned char* output, size_t* length);
int vd_crypt_key_type(const vd_crypt_key_ctx* key);
int vd_crypt_key_paramset(const vd_crypt_key_ctx* key);
/* Draws a new private key with the handle's key random source. */
int vd_crypt_key_generate(vd_crypt_key_ctx* key);

/* The digest is L bytes; a null output only stores the signature length. */
int vd_crypt_sign(vd_crypt_key_ctx* key, const unsigned char* digest, size_t digest_length, unsigned char* output,
                  size_t* length);
/* VD_CRYPT_OK for a valid signature, VD_CRYPT_INVALID_SIGNATURE otherwise. */
int vd_crypt_verify(vd_crypt_key_ctx* key, const unsigned char* digest, size_t digest_length,
                    const unsigned char* signature, size_t signature_length);
/* VKO: the digest of the given type over the shared point. An empty UKM
 * counts as 1. */
int vd_crypt_vko(int digest_type, vd_crypt_key_ctx* key, const unsigned char* peer_public_key, size_t peer_length,
                 const unsigned char* ukm, size_t ukm_length, unsigned char* output, size_t* length);

#ifdef __cplusplus
}
#endif

#endif
