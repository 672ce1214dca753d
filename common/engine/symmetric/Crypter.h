// Crypters: the engine objects behind an engine cipher context. A crypter
// keeps the key in secure memory until the first data, then builds the
// GOST primitives library's cipher context and only keeps that; it also
// converts the cipher's ASN.1 parameters and answers its controls.
#pragma once

#include "symmetric/CipherTable.h"
#include "gostkeys/GostAsn1.h"
#include "base/CryptPtr.h"
#include "base/OsslPtr.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstddef>
#include <memory>

struct vd_crypt_cipher_params;

namespace vdengine {

class Crypter : public EngineAllocated {
public:
    Crypter(EVP_CIPHER_CTX* ctx, const CipherRow& row) : ctx_(ctx), row_(row) {}
    Crypter(const Crypter&) = delete;
    Crypter& operator=(const Crypter&) = delete;
    virtual ~Crypter() = default;

    // A copy in the same state for another cipher context; null on failure.
    virtual std::unique_ptr<Crypter> clone(EVP_CIPHER_CTX* destination) const = 0;
    virtual int init(const unsigned char* key, const unsigned char* iv);
    // 1/0; the ciphers that do their own buffering return a length, 0 or -1.
    virtual int doCipher(unsigned char* output, const unsigned char* input, size_t length);
    virtual int control(int type, int p1, void* p2) = 0;
    // 1 or -1.
    virtual int paramsToAsn1(ASN1_TYPE* params) = 0;
    // 1, or 0 / -1 as the family defines.
    virtual int asn1ToParams(ASN1_TYPE* params) = 0;

protected:
    // The library's cipher type and the mode parameters of the first data.
    virtual int libraryType() const = 0;
    virtual void modeParams(vd_crypt_cipher_params& params) const;
    virtual int setKey(const unsigned char* key);

    // The key copy, freeing a library context already built.
    int setBaseKey(const unsigned char* key);
    // Copies the library context or the key copy into a new crypter.
    int cloneInto(Crypter& copy) const;
    // Builds the library context from the key copy.
    int prepareCipher();
    // The library context becomes the crypter's; the key copy goes.
    void takeLibraryContext(CipherCtxPtr library, bool encrypting);
    // Runs data through the library context, in place or not.
    int update(unsigned char* output, const unsigned char* input, size_t length);

    // The SEQUENCE of parameters to read into a crypter not yet
    // initialised; null with the reason raised.
    const ASN1_STRING* parameterSequence(const ASN1_TYPE* params) const;

    bool initialised() const { return library_ != nullptr; }
    bool encrypting() const { return encrypting_; }
    const unsigned char* keyCopy() const { return key_.get(); }
    vd_crypt_cipher_ctx* library() const { return library_.get(); }
    unsigned char* currentIv() const { return EVP_CIPHER_CTX_iv_noconst(ctx_); }
    unsigned char* originalIv() const { return const_cast<unsigned char*>(EVP_CIPHER_CTX_original_iv(ctx_)); }
    size_t ivLength() const { return static_cast<size_t>(row_.ivLength); }
    int nid() const { return row_.nid; }

    EVP_CIPHER_CTX* ctx_;
    const CipherRow& row_;

private:
    struct SecureKeyFree {
        void operator()(unsigned char* key) const { OPENSSL_secure_clear_free(key, kCipherKeyLength); }
    };

    std::unique_ptr<unsigned char, SecureKeyFree> key_; // secure memory, kCipherKeyLength bytes
    CipherCtxPtr library_;
    bool encrypting_ = true;
};

using CipherParamsPtr = OsslPtr<GOST_CIPHER_PARAMS, GOST_CIPHER_PARAMS_free>;
using Cipher2015ParamsPtr = OsslPtr<GOST2015_CIPHER_PARAMS, GOST2015_CIPHER_PARAMS_free>;

// Helpers of the families' ASN.1 parameters: the DER of a structure as a
// SEQUENCE in the ASN.1 type (1, or -1 with the reason raised), and the
// SEQUENCE's content (null when the type holds none).
int vd_eng_set_sequence(ASN1_TYPE* params, unsigned char* der, int length);
const ASN1_STRING* vd_eng_get_sequence(const ASN1_TYPE* params);

// The GOST R 34.12-2015 cipher parameters: written with the UKM (1, or -1
// with the reason raised); read from a SEQUENCE whose UKM must have the
// given length (null with the reason raised).
int vd_eng_set_2015_params(ASN1_TYPE* params, const unsigned char* ukm, size_t ukmLength);
Cipher2015ParamsPtr vd_eng_read_2015_params(const ASN1_STRING* sequence, size_t ukmLength);

} // namespace vdengine
