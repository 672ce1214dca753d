// One signing or verification operation of a session: the data it has been
// given so far and what the mechanism makes of it. PkeySignature does RSA and
// ECDSA with OpenSSL, GostSignature GOST R 34.10-2012 with the GOST library.
#pragma once

#include "pkcs11/Cryptoki.h"

#include "testtoken/state/Attributes.h"

namespace TestToken {

class SignatureOperation {
public:
    enum class Purpose { sign, verify };

    explicit SignatureOperation(Purpose purpose) : purpose_(purpose) {}
    virtual ~SignatureOperation() = default;
    SignatureOperation(const SignatureOperation&) = delete;
    SignatureOperation& operator=(const SignatureOperation&) = delete;

    Purpose purpose() const { return purpose_; }
    void update(const CK_BYTE* data, CK_ULONG length) { data_.insert(data_.end(), data, data + length); }
    virtual CK_ULONG signatureLength() const = 0;
    // Over all data given; throw Failure (CKR_DATA_LEN_RANGE and others).
    virtual Bytes sign() const = 0;
    // Throws Failure(CKR_SIGNATURE_INVALID) or (CKR_SIGNATURE_LEN_RANGE).
    virtual void verify(const Bytes& signature) const = 0;

protected:
    const Bytes& data() const { return data_; }

private:
    Purpose purpose_;
    Bytes data_;
};

} // namespace TestToken
