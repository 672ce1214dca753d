/* MACs on a cipher context: the GOST 28147-89 MAC for the GOST 28147-89
 * types, OMAC of GOST R 34.13-2015 and OMAC-ACPKM for Magma and Kuznyechik. */
#ifndef VD_CRYPT_MAC_H
#define VD_CRYPT_MAC_H

#include "vd_crypt_cipher.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Read only during initialisation. */
typedef struct vd_crypt_mac_params {
    int32_t meshing;              /* VD_CRYPT_MESH_DEFAULT, VD_CRYPT_MESH_NONE or VD_CRYPT_MAC_ACPKM */
    uint64_t section_size;        /* bytes under one key; 0 keeps the default */
    uint64_t master_section_size; /* OMAC-ACPKM: section of the master, a multiple of n + 32 */
    const unsigned char* iv;      /* GOST 28147-89 MAC only: 8 bytes, or null */
    uint64_t iv_len;              /* 8 with an IV, 0 without */
} vd_crypt_mac_params;

int vd_crypt_mac_init(vd_crypt_cipher_ctx* ctx, const unsigned char* key, size_t key_length,
                      const vd_crypt_mac_params* params);
int vd_crypt_mac_update(vd_crypt_cipher_ctx* ctx, const unsigned char* data, size_t length);
/* A null output only stores the MAC length; a longer request is cut to it. */
int vd_crypt_mac_final(vd_crypt_cipher_ctx* ctx, unsigned char* output, size_t* length);

#ifdef __cplusplus
}
#endif

#endif
