// Owners of the GOST primitives library's contexts. Each context is wiped
// where the library leaves that to its caller (a cipher context's
// operation is ended, a key tree's keys are cleared) and then freed.
#pragma once

#include <memory>

struct vd_crypt_ctx;
struct vd_crypt_cipher_ctx;
struct vd_crypt_digest_ctx;
struct vd_crypt_key_ctx;
struct vd_crypt_keytree_ctx;

namespace vdengine {

// Wipes and frees one context; null is ignored. Also for the contexts kept
// where no owner can live: in OpenSSL's context data.
void vd_eng_crypt_release(vd_crypt_cipher_ctx* ctx);
void vd_eng_crypt_release(vd_crypt_digest_ctx* ctx);
void vd_eng_crypt_release(vd_crypt_key_ctx* ctx);
void vd_eng_crypt_release(vd_crypt_keytree_ctx* ctx);

struct CryptDeleter {
    template <typename T>
    void operator()(T* ctx) const
    {
        vd_eng_crypt_release(ctx);
    }
};

template <typename T>
using CryptPtr = std::unique_ptr<T, CryptDeleter>;

using CipherCtxPtr = CryptPtr<vd_crypt_cipher_ctx>;
using DigestCtxPtr = CryptPtr<vd_crypt_digest_ctx>;
using CryptKeyPtr = CryptPtr<vd_crypt_key_ctx>;
using KeyTreePtr = CryptPtr<vd_crypt_keytree_ctx>;

// A new or copied context, or an empty owner with the reason of the
// library's status raised.
CipherCtxPtr vd_eng_new_cipher_ctx(vd_crypt_ctx* handle, int type);
CipherCtxPtr vd_eng_dup_cipher_ctx(const vd_crypt_cipher_ctx* source);
DigestCtxPtr vd_eng_new_digest_ctx(vd_crypt_ctx* handle, int type);
DigestCtxPtr vd_eng_dup_digest_ctx(const vd_crypt_digest_ctx* source);
KeyTreePtr vd_eng_new_keytree(vd_crypt_ctx* handle);
KeyTreePtr vd_eng_dup_keytree(const vd_crypt_keytree_ctx* source);

// The key a library call made, owned when its status is VD_CRYPT_OK; else
// an empty owner with the status's reason raised.
CryptKeyPtr vd_eng_adopt_crypt(int status, vd_crypt_key_ctx* made);

} // namespace vdengine
