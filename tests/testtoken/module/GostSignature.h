// GOST R 34.10-2012 signatures over a digest the caller gives or one the
// mechanism computes with Streebog.
#pragma once

#include "testtoken/module/Mechanisms.h"
#include "testtoken/module/Signature.h"
#include "testtoken/state/TokenState.h"

namespace TestToken {

class GostSignature : public SignatureOperation {
public:
    // The key is the private key object for signing, the public one for
    // verifying. Throws Failure(CKR_MECHANISM_PARAM_INVALID) for a parameter,
    // (CKR_KEY_TYPE_INCONSISTENT) for a key the mechanism does not take.
    GostSignature(const MechanismTraits& mechanism, const CK_MECHANISM& given, const StoredObject& key,
                  Purpose purpose);
    ~GostSignature() override;

    CK_ULONG signatureLength() const override;
    Bytes sign() const override;
    void verify(const Bytes& signature) const override;

private:
    Bytes signedDigest() const;

    const MechanismTraits& mechanism_;
    int curve_ = 0;
    Bytes key_;  // the private scalar or the public x || y
};

// The curve of a GOST key object from its CKA_GOSTR3410_PARAMS, checked
// against its key type's size; throws Failure(CKR_KEY_TYPE_INCONSISTENT).
int gostCurveOf(const AttributeValues& key);

} // namespace TestToken
