// The RSA key family: the base of token RSA keys. It stores the RSA key and
// its type; signing and decryption come from the token member.
#pragma once

#include "keys/KeyObject.h"

#include <p11-kit/pkcs11.h>
#include <openssl/rsa.h>

namespace vdengine {

// How an RSA private operation pads: the OpenSSL padding number and, for
// OAEP and PSS, the PKCS#11 parameters that go with it.
struct PaddingRecord {
    int padding = RSA_PKCS1_PADDING;
    const CK_RSA_PKCS_OAEP_PARAMS* oaep = nullptr;
    const CK_RSA_PKCS_PSS_PARAMS* pss = nullptr;
};

// The PKCS#11 hash mechanism and MGF of a digest (SHA-1 and SHA-2 only).
struct DigestMechanism {
    CK_MECHANISM_TYPE hash;
    CK_RSA_PKCS_MGF_TYPE mgf;
};
bool vd_eng_digest_mechanism(int digestNid, DigestMechanism& out);

class RsaKeyObject : public KeyObject {
public:
    KeyFamily family() const final { return KeyFamily::rsa; }
    int keyType() const override { return keyType_; }

    // to-be-signed bytes, signature buffer and length (in: capacity, out:
    // length) → 1/0.
    virtual int sign(const unsigned char* tbs, size_t tbsLength, unsigned char* signature, size_t* signatureLength,
                     const PaddingRecord& padding);
    virtual int decrypt(unsigned char* output, size_t* outputLength, const unsigned char* input, size_t inputLength,
                        const PaddingRecord& padding);

    RSA* rsa() const { return rsa_; }

protected:
    RsaKeyObject(RSA* rsa, int keyType) : rsa_(rsa), keyType_(keyType) {}
    // Attaches the object to its RSA key (ERR_R_INTERNAL_ERROR on failure).
    int bind();

private:
    RSA* rsa_;
    int keyType_;
};

} // namespace vdengine
