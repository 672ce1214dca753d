/* GOST primitives library: handle, status codes and shared identifiers.
 *
 * Plain C interface. Every operation that can fail returns one of the
 * vd_crypt_status codes; nothing throws, logs or aborts. */
#ifndef VD_CRYPT_H
#define VD_CRYPT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum vd_crypt_status {
    VD_CRYPT_OK = 0,
    VD_CRYPT_NOT_INITIALIZED = 1,
    VD_CRYPT_ALREADY_INITIALIZED = 2, /* reserved */
    VD_CRYPT_INVALID_ARGUMENT = 3,
    VD_CRYPT_RNG_ERROR = 4,
    VD_CRYPT_BAD_ALG = 5,
    VD_CRYPT_NO_MEMORY = 6,
    VD_CRYPT_INVALID_LENGTH = 7,
    VD_CRYPT_COMPUTATION_FAILED = 8,
    VD_CRYPT_UNSUPPORTED_ALG = 9,
    VD_CRYPT_INVALID_KEY = 10,
    VD_CRYPT_INVALID_SIGNATURE = 11,
    VD_CRYPT_INVALID_PARAMSET = 12,
    VD_CRYPT_NOT_PADDED = 13,
    VD_CRYPT_UNSUPPORTED_MODE = 14,
    VD_CRYPT_OVERLAPPED_DATA = 15,
    VD_CRYPT_RNG_NOT_INITIALIZED = 16,
    VD_CRYPT_INTERNAL = 17
} vd_crypt_status;

/* Digest types (also the hash of key agreement). */
enum {
    VD_CRYPT_GOSTR3411_94_CRYPTOPRO = 0,
    VD_CRYPT_STREEBOG_256 = 1,
    VD_CRYPT_STREEBOG_512 = 2,
    VD_CRYPT_GOSTR3411_94_TEST = 3
};

/* Cipher types; the high nibble is the family. */
enum {
    VD_CRYPT_GOST89_Z = 16,
    VD_CRYPT_GOST89_CRYPTOPRO_A = 17,
    VD_CRYPT_GOST89_CRYPTOPRO_B = 18,
    VD_CRYPT_GOST89_CRYPTOPRO_C = 19,
    VD_CRYPT_GOST89_CRYPTOPRO_D = 20,
    VD_CRYPT_MAGMA = 32,
    VD_CRYPT_KUZNYECHIK = 48
};

enum {
    VD_CRYPT_FAMILY_GOST89 = 1,
    VD_CRYPT_FAMILY_MAGMA = 2,
    VD_CRYPT_FAMILY_KUZNYECHIK = 3
};

/* Cipher modes. */
enum {
    VD_CRYPT_MODE_ECB = 0,
    VD_CRYPT_MODE_CNT = 1,
    VD_CRYPT_MODE_CTR = 2,
    VD_CRYPT_MODE_CFB = 3,
    VD_CRYPT_MODE_CBC = 4,
    VD_CRYPT_MODE_OFB = 5,
    VD_CRYPT_MODE_MGM = 6
};

/* Key meshing of a cipher, and of a MAC. */
enum {
    VD_CRYPT_MESH_DEFAULT = 0,
    VD_CRYPT_MESH_NONE = 1,
    VD_CRYPT_MESH_ACPKM = 2,
    VD_CRYPT_MAC_ACPKM = 3
};

/* Key algorithm. */
enum { VD_CRYPT_KEY_GOSTR3410 = 1 };

/* Curves. */
enum {
    VD_CRYPT_TC26_256_A = 42,
    VD_CRYPT_CRYPTOPRO_A = 43,
    VD_CRYPT_CRYPTOPRO_B = 44,
    VD_CRYPT_CRYPTOPRO_C = 45,
    VD_CRYPT_TC26_512_A = 74,
    VD_CRYPT_TC26_512_B = 75,
    VD_CRYPT_TC26_512_C = 76
};

/* Fills the buffer with random bytes; 0 on success, anything else on failure. */
typedef int (*vd_crypt_rng_fn)(unsigned char* buffer, size_t length);
typedef void* (*vd_crypt_alloc_fn)(size_t size);
typedef void (*vd_crypt_free_fn)(void* pointer);

typedef struct vd_crypt_callbacks {
    vd_crypt_rng_fn rng;         /* may be null: no ciphers, MACs or signing then */
    vd_crypt_rng_fn key_rng;     /* new private keys only; null means rng */
    vd_crypt_alloc_fn alloc;     /* null together with free: malloc and free */
    vd_crypt_free_fn free;
} vd_crypt_callbacks;

typedef struct vd_crypt_ctx vd_crypt_ctx;

/* Creates and seeds a handle; every other object is made from one. */
int vd_crypt_new(const vd_crypt_callbacks* callbacks, vd_crypt_ctx** out);
/* Frees a handle after all objects made from it; null is ignored. */
void vd_crypt_free(vd_crypt_ctx* handle);

#ifdef __cplusplus
}
#endif

#endif
