/*
 * Turns the primitives library's status-and-pointer results into owning pointers, and supplies the
 * release functions which those owners call on destruction. Creation and copying follow one path:
 * the library call fills a raw pointer, and adopt either wraps it or raises the status's reason
 * and returns an empty owner. Callers therefore test the owner, not a status.
 */
#include "base/CryptPtr.h"

#include "base/XtengErrors.h"
#include "vd_crypt_cipher.h"
#include "vd_crypt_digest.h"
#include "vd_crypt_key.h"
#include "vd_crypt_keytree.h"
#include "vd_crypt_modes.h"

namespace vdengine {

namespace {

// The status alone decides. On failure the pointer is not looked at, wrapped or freed; on success
// the owner takes it over, and the caller must not free it.
template <typename T>
CryptPtr<T> adopt(int status, T* made)
{
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return nullptr;
    }
    return CryptPtr<T>(made);
}

} // namespace

// A unique_ptr does not call its deleter for null, so the null check serves code that calls this
// directly. The reset must come first, as the context is gone after the free.
void vd_eng_crypt_release(vd_crypt_cipher_ctx* ctx)
{
    if (ctx == nullptr)
        return;
    vd_crypt_cipher_reset(ctx);
    vd_crypt_cipher_free(ctx);
}

// No separate wiping step here: the context goes straight to the library's free function, null
// included.
void vd_eng_crypt_release(vd_crypt_digest_ctx* ctx)
{
    vd_crypt_digest_free(ctx);
}

void vd_eng_crypt_release(vd_crypt_key_ctx* ctx)
{
    vd_crypt_key_free(ctx);
}

// The keys are cleared while the context still exists; after the free they could no longer be
// reached.
void vd_eng_crypt_release(vd_crypt_keytree_ctx* ctx)
{
    if (ctx == nullptr)
        return;
    vd_crypt_keytree_clear(ctx);
    vd_crypt_keytree_free(ctx);
}

// For keys made by other library calls: pass the call's status with the pointer it filled. The key
// belongs to the returned owner from then on.
CryptKeyPtr vd_eng_adopt_crypt(int status, vd_crypt_key_ctx* made)
{
    return adopt(status, made);
}

CipherCtxPtr vd_eng_new_cipher_ctx(vd_crypt_ctx* handle, int type)
{
    vd_crypt_cipher_ctx* made = nullptr;
    const int status = vd_crypt_cipher_new(handle, type, &made);
    return adopt(status, made);
}

// The copy is a context of its own, with its own owner; the source is only read and stays with its
// holder.
CipherCtxPtr vd_eng_dup_cipher_ctx(const vd_crypt_cipher_ctx* source)
{
    vd_crypt_cipher_ctx* made = nullptr;
    const int status = vd_crypt_cipher_dup(source, &made);
    return adopt(status, made);
}

DigestCtxPtr vd_eng_new_digest_ctx(vd_crypt_ctx* handle, int type)
{
    vd_crypt_digest_ctx* made = nullptr;
    const int status = vd_crypt_digest_new(handle, type, &made);
    return adopt(status, made);
}

DigestCtxPtr vd_eng_dup_digest_ctx(const vd_crypt_digest_ctx* source)
{
    vd_crypt_digest_ctx* made = nullptr;
    const int status = vd_crypt_digest_dup(source, &made);
    return adopt(status, made);
}

KeyTreePtr vd_eng_new_keytree(vd_crypt_ctx* handle)
{
    vd_crypt_keytree_ctx* made = nullptr;
    const int status = vd_crypt_keytree_new(handle, &made);
    return adopt(status, made);
}

KeyTreePtr vd_eng_dup_keytree(const vd_crypt_keytree_ctx* source)
{
    vd_crypt_keytree_ctx* made = nullptr;
    const int status = vd_crypt_keytree_dup(source, &made);
    return adopt(status, made);
}

} // namespace vdengine
