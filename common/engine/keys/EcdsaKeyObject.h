// The ECDSA key family: the base of token EC keys. It stores the EC key,
// key type and curve, and gives the key its group.
#pragma once

#include "keys/KeyObject.h"

#include <openssl/ec.h>

#include <memory>

namespace vdengine {

class EcdsaKeyObject : public KeyObject {
public:
    KeyFamily family() const final { return KeyFamily::ecdsa; }
    int keyType() const override { return keyType_; }
    int curveNid() const { return curveNid_; }

    // Signs a digest into the buffer and hands back the signature as an
    // ECDSA_SIG (the caller frees it) → 1/0.
    virtual int sign(const unsigned char* digest, size_t digestLength, unsigned char* buffer, size_t* bufferLength,
                     ECDSA_SIG** signature);
    // ECDH: a shared secret from the peer point, allocated for the caller.
    virtual int derive(unsigned char** secret, size_t* secretLength, const EC_POINT* peer, const EC_KEY* key);
    // A key object for another EC key (token member only); null on failure.
    virtual std::unique_ptr<EcdsaKeyObject> duplicate(EC_KEY* destination);

    EC_KEY* ecKey() const { return ecKey_; }

    // Sets the EC key's public point from a DER OCTET STRING holding an
    // encoded point (the token's CKA_EC_POINT). 1/0.
    int setPublicPointFromDer(const unsigned char* der, size_t length);

protected:
    EcdsaKeyObject(EC_KEY* key, int keyType, int curveNid) : ecKey_(key), keyType_(keyType), curveNid_(curveNid) {}
    // Gives the EC key the group of the curve and attaches the object;
    // no_ec_group or ERR_R_INTERNAL_ERROR on failure.
    int bind();

private:
    EC_KEY* ecKey_;
    int keyType_;
    int curveNid_;
};

} // namespace vdengine
