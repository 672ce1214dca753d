/* The engine's token half: engine sessions over a caller's PKCS#11 session,
 * crypto-library keys whose private operations run on a token, and GOST
 * digests computed on tokens.
 *
 * An engine session wraps a read/write serial PKCS#11 session the caller
 * keeps open (and logged in for private operations) while keys made over
 * it are used. Every key takes references of its own, so the caller may
 * free its engine session right after making keys. Every function returns
 * 1 on success and 0 (null) on failure with the reason on OpenSSL's error
 * queue; a failed PKCS#11 call raises the pkcs11_* reason of its return
 * value. */
#ifndef VD_ENGINE_P11_H
#define VD_ENGINE_P11_H

#include <openssl/evp.h>
#include <p11-kit/pkcs11.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vd_eng_p11_sess_st VD_ENG_P11_SESS;

/* A lock the caller shares with the engine session; copied on creation.
 * Both functions get arg and return non-zero on success. */
typedef struct vd_eng_p11_lock_st {
    void* arg;
    int (*lock)(void* arg);
    int (*unlock)(void* arg);
} VD_ENG_P11_LOCK;

/* A new engine session (one reference) over the session handle, or null,
 * also for a session that is not both read/write and serial. Without an
 * external lock the session has a mutex of its own. With closeOnLastRelease
 * the PKCS#11 session is closed when the last reference goes. */
VD_ENG_P11_SESS* vd_eng_p11_sess_new(CK_FUNCTION_LIST_PTR functions, CK_SESSION_HANDLE session,
                                     int closeOnLastRelease, const VD_ENG_P11_LOCK* externalLock);
/* Drops one reference; null is ignored. */
void vd_eng_p11_sess_free(VD_ENG_P11_SESS* session);
int vd_eng_p11_sess_up_ref(VD_ENG_P11_SESS* session);
/* The session lock, held around a whole sequence of calls. */
int vd_eng_p11_sess_lock(VD_ENG_P11_SESS* session);
int vd_eng_p11_sess_unlock(VD_ENG_P11_SESS* session);

/* The checked PKCS#11 calls on the session: the arguments after the session
 * handle; 1 on CKR_OK, else 0 with the mapped reason raised. They take no
 * lock. */
int vd_eng_p11_sess_get_session_info(VD_ENG_P11_SESS* s, CK_SESSION_INFO_PTR info);
int vd_eng_p11_sess_get_operation_state(VD_ENG_P11_SESS* s, CK_BYTE_PTR state, CK_ULONG_PTR stateLength);
int vd_eng_p11_sess_set_operation_state(VD_ENG_P11_SESS* s, CK_BYTE_PTR state, CK_ULONG stateLength,
                                        CK_OBJECT_HANDLE encryptionKey, CK_OBJECT_HANDLE authenticationKey);
int vd_eng_p11_sess_login(VD_ENG_P11_SESS* s, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength);
int vd_eng_p11_sess_logout(VD_ENG_P11_SESS* s);
int vd_eng_p11_sess_create_object(VD_ENG_P11_SESS* s, CK_ATTRIBUTE_PTR templ, CK_ULONG count,
                                  CK_OBJECT_HANDLE_PTR object);
int vd_eng_p11_sess_copy_object(VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ,
                                CK_ULONG count, CK_OBJECT_HANDLE_PTR newObject);
int vd_eng_p11_sess_destroy_object(VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE object);
int vd_eng_p11_sess_get_object_size(VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE object, CK_ULONG_PTR size);
int vd_eng_p11_sess_get_attribute_value(VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ,
                                        CK_ULONG count);
int vd_eng_p11_sess_set_attribute_value(VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ,
                                        CK_ULONG count);
int vd_eng_p11_sess_find_objects_init(VD_ENG_P11_SESS* s, CK_ATTRIBUTE_PTR templ, CK_ULONG count);
int vd_eng_p11_sess_find_objects(VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount,
                                 CK_ULONG_PTR count);
int vd_eng_p11_sess_find_objects_final(VD_ENG_P11_SESS* s);
int vd_eng_p11_sess_encrypt_init(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
int vd_eng_p11_sess_encrypt(VD_ENG_P11_SESS* s, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR encrypted,
                            CK_ULONG_PTR encryptedLength);
int vd_eng_p11_sess_encrypt_update(VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength,
                                   CK_BYTE_PTR encryptedPart, CK_ULONG_PTR encryptedPartLength);
int vd_eng_p11_sess_encrypt_final(VD_ENG_P11_SESS* s, CK_BYTE_PTR lastPart, CK_ULONG_PTR lastPartLength);
int vd_eng_p11_sess_decrypt_init(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
int vd_eng_p11_sess_decrypt(VD_ENG_P11_SESS* s, CK_BYTE_PTR encrypted, CK_ULONG encryptedLength, CK_BYTE_PTR data,
                            CK_ULONG_PTR dataLength);
int vd_eng_p11_sess_decrypt_update(VD_ENG_P11_SESS* s, CK_BYTE_PTR encryptedPart, CK_ULONG encryptedPartLength,
                                   CK_BYTE_PTR part, CK_ULONG_PTR partLength);
int vd_eng_p11_sess_decrypt_final(VD_ENG_P11_SESS* s, CK_BYTE_PTR lastPart, CK_ULONG_PTR lastPartLength);
int vd_eng_p11_sess_digest_init(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism);
int vd_eng_p11_sess_digest(VD_ENG_P11_SESS* s, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR digest,
                           CK_ULONG_PTR digestLength);
int vd_eng_p11_sess_digest_update(VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength);
int vd_eng_p11_sess_digest_key(VD_ENG_P11_SESS* s, CK_OBJECT_HANDLE key);
int vd_eng_p11_sess_digest_final(VD_ENG_P11_SESS* s, CK_BYTE_PTR digest, CK_ULONG_PTR digestLength);
int vd_eng_p11_sess_sign_init(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
int vd_eng_p11_sess_sign(VD_ENG_P11_SESS* s, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
                         CK_ULONG_PTR signatureLength);
int vd_eng_p11_sess_sign_update(VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength);
int vd_eng_p11_sess_sign_final(VD_ENG_P11_SESS* s, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength);
int vd_eng_p11_sess_sign_recover_init(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
int vd_eng_p11_sess_sign_recover(VD_ENG_P11_SESS* s, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
                                 CK_ULONG_PTR signatureLength);
int vd_eng_p11_sess_verify_init(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
int vd_eng_p11_sess_verify(VD_ENG_P11_SESS* s, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
                           CK_ULONG signatureLength);
int vd_eng_p11_sess_verify_update(VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength);
int vd_eng_p11_sess_verify_final(VD_ENG_P11_SESS* s, CK_BYTE_PTR signature, CK_ULONG signatureLength);
int vd_eng_p11_sess_verify_recover_init(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key);
int vd_eng_p11_sess_verify_recover(VD_ENG_P11_SESS* s, CK_BYTE_PTR signature, CK_ULONG signatureLength,
                                   CK_BYTE_PTR data, CK_ULONG_PTR dataLength);
int vd_eng_p11_sess_digest_encrypt_update(VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength,
                                          CK_BYTE_PTR encryptedPart, CK_ULONG_PTR encryptedPartLength);
int vd_eng_p11_sess_decrypt_digest_update(VD_ENG_P11_SESS* s, CK_BYTE_PTR encryptedPart,
                                          CK_ULONG encryptedPartLength, CK_BYTE_PTR part, CK_ULONG_PTR partLength);
int vd_eng_p11_sess_sign_encrypt_update(VD_ENG_P11_SESS* s, CK_BYTE_PTR part, CK_ULONG partLength,
                                        CK_BYTE_PTR encryptedPart, CK_ULONG_PTR encryptedPartLength);
int vd_eng_p11_sess_decrypt_verify_update(VD_ENG_P11_SESS* s, CK_BYTE_PTR encryptedPart,
                                          CK_ULONG encryptedPartLength, CK_BYTE_PTR part, CK_ULONG_PTR partLength);
int vd_eng_p11_sess_generate_key(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR templ,
                                 CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
int vd_eng_p11_sess_generate_key_pair(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism,
                                      CK_ATTRIBUTE_PTR publicKeyTemplate, CK_ULONG publicKeyCount,
                                      CK_ATTRIBUTE_PTR privateKeyTemplate, CK_ULONG privateKeyCount,
                                      CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey);
int vd_eng_p11_sess_wrap_key(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrappingKey,
                             CK_OBJECT_HANDLE key, CK_BYTE_PTR wrappedKey, CK_ULONG_PTR wrappedKeyLength);
int vd_eng_p11_sess_unwrap_key(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrappingKey,
                               CK_BYTE_PTR wrappedKey, CK_ULONG wrappedKeyLength, CK_ATTRIBUTE_PTR templ,
                               CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
int vd_eng_p11_sess_derive_key(VD_ENG_P11_SESS* s, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE baseKey,
                               CK_ATTRIBUTE_PTR templ, CK_ULONG count, CK_OBJECT_HANDLE_PTR key);
int vd_eng_p11_sess_seed_random(VD_ENG_P11_SESS* s, CK_BYTE_PTR seed, CK_ULONG seedLength);
int vd_eng_p11_sess_generate_random(VD_ENG_P11_SESS* s, CK_BYTE_PTR output, CK_ULONG length);
int vd_eng_p11_sess_get_function_status(VD_ENG_P11_SESS* s);
int vd_eng_p11_sess_cancel_function(VD_ENG_P11_SESS* s);

/* The engine's pkcs11_* reason for a PKCS#11 return value
 * (pkcs11_unknown_error for values PKCS#11 v2.30 does not name). */
int vd_eng_p11_rv_reason(CK_RV rv);

/* A crypto-library key over a key pair on the session's token: RSA, EC or
 * GOST R 34.10 by the public key's CKA_KEY_TYPE. A private handle of 0
 * gives a key without private part. */
EVP_PKEY* vd_eng_new_p11_evp_pkey(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE privateKey,
                                  CK_OBJECT_HANDLE publicKey);
/* Cuts a token-backed key off its private key object. */
int vd_eng_invalidate_p11_evp_pkey(EVP_PKEY* key);
/* Makes an engine GOST digest context hash on the session's token; with
 * several sessions every token must give the same digest. */
int vd_eng_md_add1_p11_session(EVP_MD_CTX* context, VD_ENG_P11_SESS* session);

#ifdef __cplusplus
}
#endif

#endif
