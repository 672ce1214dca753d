/* The TLSTREE key tree of R 1323565.1.020-2018 (RFC 9189): per-record keys
 * from a root key through three KDF levels, each level cached. A tree may
 * be used from several threads. */
#ifndef VD_CRYPT_KEYTREE_H
#define VD_CRYPT_KEYTREE_H

#include "vd_crypt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vd_crypt_keytree_ctx vd_crypt_keytree_ctx;

/* Each mask is one run of ones ending at bit 63, with 0 < c1 <= c2 <= c3. */
typedef struct vd_crypt_keytree_masks {
    uint64_t c1;
    uint64_t c2;
    uint64_t c3;
} vd_crypt_keytree_masks;

int vd_crypt_keytree_new(vd_crypt_ctx* handle, vd_crypt_keytree_ctx** out);
int vd_crypt_keytree_dup(const vd_crypt_keytree_ctx* source, vd_crypt_keytree_ctx** destination);
/* Does not wipe the keys: clear first. */
void vd_crypt_keytree_free(vd_crypt_keytree_ctx* ctx);
int vd_crypt_keytree_set_key(vd_crypt_keytree_ctx* ctx, const unsigned char* key, size_t key_length,
                             const vd_crypt_keytree_masks* masks);
int vd_crypt_keytree_clear(vd_crypt_keytree_ctx* ctx);
/* The 32-byte key of the record with this sequence number. */
int vd_crypt_keytree_derive(vd_crypt_keytree_ctx* ctx, uint64_t sequence, unsigned char* output,
                            size_t output_length);

#ifdef __cplusplus
}
#endif

#endif
