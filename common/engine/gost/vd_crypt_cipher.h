/* Cipher contexts for GOST 28147-89, Magma and Kuznyechik. The modes and
 * MACs that run data through a context have headers of their own. */
#ifndef VD_CRYPT_CIPHER_H
#define VD_CRYPT_CIPHER_H

#include "vd_crypt.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vd_crypt_cipher_ctx vd_crypt_cipher_ctx;

int vd_crypt_cipher_new(vd_crypt_ctx* handle, int type, vd_crypt_cipher_ctx** out);
int vd_crypt_cipher_dup(const vd_crypt_cipher_ctx* source, vd_crypt_cipher_ctx** destination);
/* Releases without wiping: end the operation (final or reset) first. */
void vd_crypt_cipher_free(vd_crypt_cipher_ctx* ctx);
int vd_crypt_cipher_type(const vd_crypt_cipher_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif
