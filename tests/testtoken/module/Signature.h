// One signing or verification operation of a session: the data it has been
// given so far and what the mechanism makes of it.
#pragma once

#include "testtoken/module/Mechanisms.h"
#include "testtoken/module/OpensslPtr.h"
#include "testtoken/state/Attributes.h"

namespace TestToken {

class SignatureOperation {
public:
    enum class Purpose { sign, verify };

    // Throws Failure(CKR_MECHANISM_PARAM_INVALID) for a parameter the
    // mechanism does not take.
    SignatureOperation(const MechanismSpec& mechanism, const CK_MECHANISM& given, PkeyPtr key, Purpose purpose);

    Purpose purpose() const { return purpose_; }
    void update(const CK_BYTE* data, CK_ULONG length);
    CK_ULONG signatureLength() const;
    // Over all data given; throw Failure (CKR_DATA_LEN_RANGE and others).
    Bytes sign() const;
    // Throws Failure(CKR_SIGNATURE_INVALID) or (CKR_SIGNATURE_LEN_RANGE).
    void verify(const Bytes& signature) const;

private:
    Bytes signedInput() const;
    PkeyCtxPtr makeContext() const;
    std::size_t curveOrderLength() const;

    const MechanismSpec& mechanism_;
    CK_RSA_PKCS_PSS_PARAMS pss_{};
    PkeyPtr key_;
    Purpose purpose_;
    Bytes data_;
};

} // namespace TestToken
