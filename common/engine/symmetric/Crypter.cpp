/*
 * Runs the path common to the engine's ciphers: a key is first copied into secure memory, and the
 * first data turns that copy into a library cipher context, after which the copy is wiped. A
 * crypter thus holds a key copy, a library context or neither, but not both. The IV stays in the
 * EVP context and is read when the library context is built, so an IV set before the first data
 * still counts. The functions at the end wrap and unwrap the DER parameters that travel in an
 * ASN.1 SEQUENCE.
 */
#include "symmetric/Crypter.h"

#include "base/CryptHandle.h"
#include "base/XtengErrors.h"
#include "vd_crypt_modes.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

namespace vdengine {

int Crypter::setKey(const unsigned char* key)
{
    return setBaseKey(key);
}

int Crypter::setBaseKey(const unsigned char* key)
{
    // Dropping the context makes initialised() false, so the next data builds a new one with this
    // key. If the allocation below fails, the crypter is left with neither.
    library_.reset();
    if (key_ == nullptr) {
        key_.reset(static_cast<unsigned char*>(OPENSSL_secure_malloc(kCipherKeyLength)));
        if (key_ == nullptr) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    std::memcpy(key_.get(), key, kCipherKeyLength);
    return 1;
}

// Key and IV may come in separate calls, and a null argument leaves that part as it was. The key
// goes through the virtual setKey, so a family can feed its own key state before setBaseKey stores
// the copy.
int Crypter::init(const unsigned char* key, const unsigned char* iv)
{
    if (key != nullptr && !setKey(key))
        return 0;
    if (iv == nullptr)
        return 1;
    // Without its key the library context cannot start again at a new IV:
    // going on with the old keystream would give wrong data.
    if (key == nullptr && initialised()) {
        XTENG_RAISE(xteng::wrong_context);
        return 0;
    }
    std::memcpy(currentIv(), iv, ivLength());
    return 1;
}

void Crypter::modeParams(vd_crypt_cipher_params& params) const
{
    params.mode = row_.libraryMode;
    // Points into the EVP context and is no copy, so params may only be used while that context
    // lives.
    params.iv = currentIv();
    params.iv_len = ivLength();
}

int Crypter::prepareCipher()
{
    if (key_ == nullptr) {
        XTENG_RAISE(xteng::crypt_not_initialized);
        return 0;
    }
    vd_crypt_ctx* handle = vd_eng_get0_crypt();
    if (handle == nullptr)
        return 0;
    // The new context stays local until its init has succeeded. On failure it is freed and the key
    // copy remains, so a later call can try again.
    CipherCtxPtr library = vd_eng_new_cipher_ctx(handle, libraryType());
    if (library == nullptr)
        return 0;
    vd_crypt_cipher_params params{};
    modeParams(params);
    // The direction is taken from the EVP context once, here; update then follows the stored
    // encrypting_.
    const bool encrypt = EVP_CIPHER_CTX_is_encrypting(ctx_) != 0;
    const int status = encrypt ? vd_crypt_encrypt_init(library.get(), key_.get(), kCipherKeyLength, &params)
                               : vd_crypt_decrypt_init(library.get(), key_.get(), kCipherKeyLength, &params);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    takeLibraryContext(std::move(library), encrypt);
    return 1;
}

void Crypter::takeLibraryContext(CipherCtxPtr library, bool encrypting)
{
    key_.reset();
    library_ = std::move(library);
    encrypting_ = encrypting;
}

int Crypter::update(unsigned char* output, const unsigned char* input, size_t length)
{
    int status = VD_CRYPT_OK;
    if (output == input)
        status = encrypting_ ? vd_crypt_encrypt_update_inplace(library(), output, length)
                             : vd_crypt_decrypt_update_inplace(library(), output, length);
    else
        status = encrypting_ ? vd_crypt_encrypt_update(library(), input, output, length)
                             : vd_crypt_decrypt_update(library(), input, output, length);
    if (status != VD_CRYPT_OK) {
        XTENG_RAISE_STATUS(status);
        return 0;
    }
    return 1;
}

int Crypter::doCipher(unsigned char* output, const unsigned char* input, size_t length)
{
    if (!initialised() && !prepareCipher())
        return 0;
    return update(output, input, length);
}

// Once data has flowed the key copy is gone, so the running library context is duplicated instead.
// Before that only the key moves, through setBaseKey and not setKey: a family must copy its own
// key state itself. A crypter without a key clones to an empty one, which is a success.
int Crypter::cloneInto(Crypter& copy) const
{
    if (library_ != nullptr) {
        CipherCtxPtr duplicate = vd_eng_dup_cipher_ctx(library_.get());
        if (duplicate == nullptr)
            return 0;
        copy.takeLibraryContext(std::move(duplicate), encrypting_);
        return 1;
    }
    return key_ != nullptr ? copy.setBaseKey(key_.get()) : 1;
}

int vd_eng_set_sequence(ASN1_TYPE* params, unsigned char* der, int length)
{
    // A failed i2d call shows up as a length of 0 or less, so callers can pass its result on
    // unchecked.
    if (der == nullptr || length <= 0) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    ASN1_STRING* sequence = ASN1_STRING_new();
    if (sequence == nullptr) {
        OPENSSL_free(der);
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    // Ownership moves twice, der to the string and the string to params, so nothing is freed after
    // this.
    ASN1_STRING_set0(sequence, der, length);
    ASN1_TYPE_set(params, V_ASN1_SEQUENCE, sequence);
    return 1;
}

const ASN1_STRING* vd_eng_get_sequence(const ASN1_TYPE* params)
{
    if (params == nullptr || ASN1_TYPE_get(params) != V_ASN1_SEQUENCE)
        return nullptr;
    return params->value.sequence;
}

const ASN1_STRING* Crypter::parameterSequence(const ASN1_TYPE* params) const
{
    const ASN1_STRING* sequence = vd_eng_get_sequence(params);
    if (sequence == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    // A started library context already took its IV and would not see one read from parameters
    // now.
    if (initialised()) {
        XTENG_RAISE(xteng::wrong_context);
        return nullptr;
    }
    return sequence;
}

int vd_eng_set_2015_params(ASN1_TYPE* params, const unsigned char* ukm, size_t ukmLength)
{
    Cipher2015ParamsPtr gost(GOST2015_CIPHER_PARAMS_new());
    if (gost == nullptr || !ASN1_OCTET_STRING_set(gost->ukm, ukm, static_cast<int>(ukmLength))) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    unsigned char* der = nullptr;
    const int length = i2d_GOST2015_CIPHER_PARAMS(gost.get(), &der);
    return vd_eng_set_sequence(params, der, length);
}

Cipher2015ParamsPtr vd_eng_read_2015_params(const ASN1_STRING* sequence, size_t ukmLength)
{
    const unsigned char* der = ASN1_STRING_get0_data(sequence);
    // d2i moves the pointer it is given, which is why a local one is used.
    Cipher2015ParamsPtr gost(d2i_GOST2015_CIPHER_PARAMS(nullptr, &der, ASN1_STRING_length(sequence)));
    if (gost == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    // The exact match lets callers copy their IV out of the UKM without a length check of their
    // own.
    if (static_cast<size_t>(ASN1_STRING_length(gost->ukm)) != ukmLength) {
        XTENG_RAISE(xteng::invalid_iv_length);
        return nullptr;
    }
    return gost;
}

} // namespace vdengine
