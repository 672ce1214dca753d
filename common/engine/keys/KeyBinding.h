// Binding of key objects to OpenSSL's EC and RSA keys through two ex-data
// entries per key: the first names the key's family, the second holds the
// object. A key counts as engine-backed only when both are set.
#pragma once

#include "keys/KeyObject.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace vdengine {

class EcdsaKeyObject;
class GostEcKey;
class RsaKeyObject;

struct ExDataSlots {
    int table = 0;
    int state = 0;
};

using ExIndexSource = int (*)(int classIndex, long argl, void* argp, CRYPTO_EX_new* newFunction,
                              CRYPTO_EX_dup* dupFunction, CRYPTO_EX_free* freeFunction);

// Fills each index still 0; an answer of 0 (the application's entry) is
// asked for again, a negative answer fails. Indexes are kept for the
// process, so a later bind reuses them.
bool vd_eng_acquire_ex_indexes(ExDataSlots& slots, int classIndex, const char* name,
                               ExIndexSource source = CRYPTO_get_ex_new_index);

ExDataSlots& vd_eng_ec_key_slots();
ExDataSlots& vd_eng_rsa_slots();

// Attaching sets both entries (1/0); the key then owns the object.
int vd_eng_ec_key_set_key_object(EC_KEY* key, KeyObject* object);
int vd_eng_rsa_set_key_object(RSA* key, KeyObject* object);
// Clears the object entry, leaving the family: lookups then find none.
void vd_eng_ec_key_detach(EC_KEY* key);
void vd_eng_rsa_detach(RSA* key);
// Clears both entries.
void vd_eng_ec_key_clear(EC_KEY* key);
void vd_eng_rsa_clear(RSA* key);

// The attached object, or null when the key carries none.
KeyObject* vd_eng_ec_key_get_key_object(const EC_KEY* key);
KeyObject* vd_eng_rsa_get_key_object(const RSA* key);
// The same, only when the object is of the family named.
EcdsaKeyObject* vd_eng_ec_key_get_ecdsa(const EC_KEY* key);
GostEcKey* vd_eng_ec_key_get_gost(const EC_KEY* key);
RsaKeyObject* vd_eng_rsa_get_rsa(const RSA* key);

// The key object of an EVP key's EC key; wrong_key when it has none.
KeyObject* vd_eng_pkey_get_key_object(const EVP_PKEY* pkey);
// An EVP key's EC or RSA key of a legacy (non-provider) key, else null.
EC_KEY* vd_eng_pkey_ec_key(const EVP_PKEY* pkey);
RSA* vd_eng_pkey_rsa(const EVP_PKEY* pkey);

// A new EC key with the engine's EC key method; a new RSA key with the
// engine's RSA method and RSA_FLAG_EXT_PKEY.
EC_KEY* vd_eng_ec_key_new();
RSA* vd_eng_rsa_new();

// Assigns an EC key under a NID whose asn1 method this engine supplies
// (else engine_not_default).
int vd_eng_pkey_assign_ec(EVP_PKEY* pkey, EC_KEY* key, int nid);
// Runs the key object's generate operation (software GOST keys).
int vd_eng_ec_key_generate(EC_KEY* key);

} // namespace vdengine
