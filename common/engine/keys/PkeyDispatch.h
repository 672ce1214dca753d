// The pkey dispatchers put into the sign, verify, encrypt, decrypt and
// derive slots of the engine's pkey methods: a key with a key object goes
// to it, any other key to OpenSSL's own functions.
#pragma once

#include <openssl/evp.h>

namespace vdengine {

using PkeySignFunction = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);
using PkeyDecryptFunction = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);

// OpenSSL's own functions for the fallback, stored when the RSA and EC
// pkey methods are made.
void vd_eng_store_library_rsa(PkeySignFunction sign, PkeyDecryptFunction decrypt);
void vd_eng_store_library_ec(PkeySignFunction sign);

int vd_eng_pkey_sign(EVP_PKEY_CTX* ctx, unsigned char* signature, size_t* signatureLength, const unsigned char* tbs,
                     size_t tbsLength);
int vd_eng_pkey_verify(EVP_PKEY_CTX* ctx, const unsigned char* signature, size_t signatureLength,
                       const unsigned char* tbs, size_t tbsLength);
int vd_eng_pkey_encrypt(EVP_PKEY_CTX* ctx, unsigned char* output, size_t* outputLength, const unsigned char* input,
                        size_t inputLength);
int vd_eng_pkey_decrypt(EVP_PKEY_CTX* ctx, unsigned char* output, size_t* outputLength, const unsigned char* input,
                        size_t inputLength);
int vd_eng_pkey_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keyLength);

} // namespace vdengine
