// RSA and ECDSA signatures with OpenSSL.
#pragma once

#include "support/OpensslOwners.h"
#include "testtoken/module/Mechanisms.h"
#include "testtoken/module/Signature.h"

namespace TestToken {

using KestrixTest::Pkey;
using KestrixTest::PkeyCtx;

class PkeySignature : public SignatureOperation {
public:
    // Throws Failure(CKR_MECHANISM_PARAM_INVALID) for a parameter the
    // mechanism does not take.
    PkeySignature(const MechanismTraits& mechanism, const CK_MECHANISM& given, Pkey key, Purpose purpose);

    CK_ULONG signatureLength() const override;
    Bytes sign() const override;
    void verify(const Bytes& signature) const override;

private:
    Bytes signedInput() const;
    PkeyCtx makeContext() const;
    std::size_t curveOrderLength() const;

    const MechanismTraits& mechanism_;
    CK_RSA_PKCS_PSS_PARAMS pss_{};
    Pkey key_;
};

} // namespace TestToken
