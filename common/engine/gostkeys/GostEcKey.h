// The GOST EC key family: what every GOST R 34.10 key can do with its
// public key (verify, key transport, key agreement on top of the two
// derivations), over a key object of the GOST primitives library. The
// software member adds the private-key operations; the token member takes
// signing and the derivations to a token.
#pragma once

#include "base/CryptPtr.h"
#include "keys/KeyObject.h"

#include <openssl/ec.h>
#include <openssl/evp.h>

#include <utility>

namespace vdengine {

// The input of the two key derivations.
struct GostDeriveInput {
    unsigned char peerPublicKey[128];
    size_t peerPublicKeyLength;
    unsigned char ukm[32];
    size_t ukmLength;
};

class GostEcKey : public KeyObject {
public:
    ~GostEcKey() override;

    KeyFamily family() const final { return KeyFamily::gostEc; }
    int keyType() const override { return keyType_; }

    // Signature s || r, each big-endian, over a digest → 1/0.
    virtual int sign(const unsigned char* digest, size_t digestLength, unsigned char* signature,
                     size_t* signatureLength);
    // 1 good, 0 bad signature (nothing raised), -1 error.
    virtual int verify(const unsigned char* digest, size_t digestLength, const unsigned char* signature,
                       size_t signatureLength);
    // Key transport to the context's key from this (the sender's) key.
    virtual int encrypt(EVP_PKEY_CTX* ctx, unsigned char* output, size_t* outputLength, const unsigned char* key,
                        size_t keyLength, EVP_PKEY* sender);
    virtual int deriveKeg(const GostDeriveInput& input, unsigned char* output, size_t* outputLength);
    virtual int deriveVko(const GostDeriveInput& input, unsigned char* output, size_t* outputLength);
    // Key transport to this (the recipient's) key.
    virtual int decrypt(EVP_PKEY_CTX* ctx, unsigned char* output, size_t* outputLength, const unsigned char* input,
                        size_t inputLength);
    virtual int derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keyLength);
    virtual int generate();
    virtual int setPublicKey(const unsigned char* publicKey, size_t length);
    virtual int setPrivateKey(const BIGNUM* privateKey);

    EC_KEY* ecKey() const { return ecKey_; }
    vd_crypt_key_ctx* cryptKey() const { return cryptKey_.get(); }

    // The key-wrap steps of the transport; this object's derivations give
    // the key-encryption key.
    int encryptKey4357(int cipherParamset, const unsigned char* peerPublicKey, size_t peerLength,
                       const unsigned char* ukm, const unsigned char* key, unsigned char* mac,
                       unsigned char* encryptedKey);
    int decryptKey4357(int cipherParamset, const unsigned char* peerPublicKey, size_t peerLength,
                       const unsigned char* ukm, const unsigned char* mac, const unsigned char* encryptedKey,
                       unsigned char* output, size_t outputLength);
    int encryptKeyKexp15(int cipherType, const unsigned char* peerPublicKey, size_t peerLength,
                         const unsigned char* ukm, size_t ukmLength, const unsigned char* key, size_t keyLength,
                         unsigned char* output, size_t* outputLength);
    int decryptKeyKimp15(int cipherType, const unsigned char* peerPublicKey, size_t peerLength,
                         const unsigned char* ukm, size_t ukmLength, const unsigned char* exported,
                         size_t exportedLength, unsigned char* output, size_t outputLength);

protected:
    GostEcKey(EC_KEY* key, int keyType, CryptKeyPtr cryptKey)
        : ecKey_(key), keyType_(keyType), cryptKey_(std::move(cryptKey))
    {
    }

private:
    EC_KEY* ecKey_;
    int keyType_;
    CryptKeyPtr cryptKey_;
};

// The software member: the key lives in the GOST primitives library.
class SoftGostKey final : public GostEcKey {
public:
    // The key is not attached; vd_eng_new_soft_gost_key attaches it.
    SoftGostKey(EC_KEY* key, int keyType, CryptKeyPtr cryptKey) : GostEcKey(key, keyType, std::move(cryptKey)) {}

    int sign(const unsigned char* digest, size_t digestLength, unsigned char* signature,
             size_t* signatureLength) override;
    int deriveKeg(const GostDeriveInput& input, unsigned char* output, size_t* outputLength) override;
    int deriveVko(const GostDeriveInput& input, unsigned char* output, size_t* outputLength) override;
    int generate() override;
    int setPublicKey(const unsigned char* publicKey, size_t length) override;
    int setPrivateKey(const BIGNUM* privateKey) override;
};

// The primitives library's key object on the parameter set's curve, with
// the set's group given to the EC key; null on failure.
CryptKeyPtr vd_eng_new_gost_crypt_key(EC_KEY* key, int paramset);

// Makes a software key on the parameter set's curve, gives the EC key the
// set's group and attaches the object; null on failure.
GostEcKey* vd_eng_new_soft_gost_key(EC_KEY* key, int keyType, int paramset);

struct GostSignCtxData;
// The context's UKM (at most 32 bytes, else wrong_ukm_len) and the public
// key of its peer. 1/0.
int vd_eng_fill_derive_input(EVP_PKEY_CTX* ctx, const GostSignCtxData& data, GostDeriveInput& input);

// A new EC key with the engine's EC key method and a software key object
// for the key type and parameter set; null on failure.
EC_KEY* vd_eng_new_gost_ec_key(int keyType, int paramset);

// The library's curve for a parameter-set NID (43 for an unknown one).
int vd_eng_gost_curve_id(int paramset);
// The library's GOST 28147-89 cipher type for a cipher parameter-set NID.
int vd_eng_gost89_cipher_type(int cipherParamset);

// x || y, each little-endian and zero-padded to half the length; a null
// buffer only reports the length.
int vd_eng_public_key_to_buf(const EC_KEY* key, unsigned char* buffer, size_t* length);
int vd_eng_set_ossl_pub_key_from_buf(EC_KEY* key, const unsigned char* bytes, size_t length);
int vd_eng_set_ossl_pub_key_from_crypt(EC_KEY* key, vd_crypt_key_ctx* cryptKey);

} // namespace vdengine
