/*
 * Routes RSA private operations to the key object attached to a key, and leaves keys without one
 * to the library's default method. vd_eng_make_rsa_method prepares a copy of that default with its
 * own callbacks and publishes it in engineMethod, which the getter hands out. OpenSSL then enters
 * through the callbacks, which look the object up from the RSA key; finish ends the object's life
 * together with the key's.
 */
#include "keys/RsaMethod.h"

#include "keys/KeyBinding.h"
#include "base/OsslPtr.h"
#include "keys/RsaKeyObject.h"

namespace vdengine {

namespace {

// Null until the make function succeeds and again after the free function. RSA keys hold their
// method by pointer, so it must outlive them.
RSA_METHOD* engineMethod = nullptr;

// The default method is looked up at call time, as OpenSSL would use it.
const RSA_METHOD* libraryMethod()
{
    return RSA_get_default_method();
}

int privateEncrypt(int length, const unsigned char* input, unsigned char* output, RSA* rsa, int padding)
{
    RsaKeyObject* object = vd_eng_rsa_get_rsa(rsa);
    if (object == nullptr)
        return RSA_meth_get_priv_enc(libraryMethod())(length, input, output, rsa, padding);
    // A negative length would turn into a huge size_t in the cast below.
    if (length < 0)
        return -1;
    const PaddingRecord record{padding, nullptr, nullptr};
    // In: the room in output, which is the modulus length (256 for a 2048-bit key); out: the bytes
    // written.
    size_t outputLength = static_cast<size_t>(RSA_size(rsa));
    // The signature's length or -1: OpenSSL's own RSA pkey method takes a
    // 0 for an empty signature and reports success.
    if (object->sign(input, static_cast<size_t>(length), output, &outputLength, record) != 1)
        return -1;
    return static_cast<int>(outputLength);
}

int privateDecrypt(int length, const unsigned char* input, unsigned char* output, RSA* rsa, int padding)
{
    RsaKeyObject* object = vd_eng_rsa_get_rsa(rsa);
    if (object == nullptr)
        return RSA_meth_get_priv_dec(libraryMethod())(length, input, output, rsa, padding);
    if (length < 0)
        return -1;
    // The callback has no argument for a digest or label, so OAEP uses SHA-1 throughout and no
    // label. The record points at this local, which lives until decrypt returns.
    const CK_RSA_PKCS_OAEP_PARAMS oaep{CKM_SHA_1, CKG_MGF1_SHA1, 0, nullptr, 0};
    const PaddingRecord record{padding, padding == RSA_PKCS1_OAEP_PADDING ? &oaep : nullptr, nullptr};
    size_t outputLength = static_cast<size_t>(RSA_size(rsa));
    const int result = object->decrypt(output, &outputLength, input, static_cast<size_t>(length), record);
    return result == 1 ? static_cast<int>(outputLength) : -1;
}

int finish(RSA* rsa)
{
    KeyObject* object = vd_eng_rsa_get_key_object(rsa);
    if (object != nullptr) {
        delete object;
        // Clearing after the delete keeps a dangling pointer out of the key.
        vd_eng_rsa_clear(rsa);
    }
    // The default finish may be null, which counts as success.
    int (*libraryFinish)(RSA*) = RSA_meth_get_finish(libraryMethod());
    return libraryFinish != nullptr ? libraryFinish(rsa) : 1;
}

} // namespace

int vd_eng_make_rsa_method()
{
    OsslPtr<RSA_METHOD, RSA_meth_free> method(RSA_meth_dup(RSA_get_default_method()));
    if (method == nullptr)
        return 0;
    if (!vd_eng_acquire_ex_indexes(vd_eng_rsa_slots(), CRYPTO_EX_INDEX_RSA, "vdengine rsa"))
        return 0;
    if (!RSA_meth_set_flags(method.get(), 0) || !RSA_meth_set_priv_enc(method.get(), privateEncrypt)
        || !RSA_meth_set_priv_dec(method.get(), privateDecrypt) || !RSA_meth_set_finish(method.get(), finish))
        return 0;
    // Published after all setters succeeded; on an earlier return the smart pointer frees the
    // copy.
    engineMethod = method.release();
    return 1;
}

void vd_eng_free_rsa_method()
{
    RSA_meth_free(engineMethod);
    engineMethod = nullptr;
}

RSA_METHOD* vd_eng_rsa_method()
{
    return engineMethod;
}

} // namespace vdengine
