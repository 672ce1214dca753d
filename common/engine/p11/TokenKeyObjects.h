// The key objects of a key pair on a token: each reads what the engine
// needs of it once, at construction, under the session lock. The private
// key objects give the dealers the algorithm and the handle; the public
// ones also carry the public value for the crypto-library key.
#pragma once

#include "base/OsslPtr.h"
#include "p11/P11Object.h"

#include <openssl/obj_mac.h>

#include <memory>

namespace vdengine {

// The algorithm NID token EC key objects report.
constexpr int kTokenEcAlgorithmNid = NID_ecdsa_with_SHA256;

class TokenRsaKeyObject : public TokenKeyObject {
public:
    // Reads CKA_MODULUS; null on failure.
    static std::unique_ptr<TokenRsaKeyObject> create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle);
    int algorithmNid() const override { return NID_rsaEncryption; }
    const BIGNUM* modulus() const { return modulus_.get(); }

    // Reads nothing; the factories use it.
    TokenRsaKeyObject(SessionRef session, CK_OBJECT_HANDLE handle) : TokenKeyObject(std::move(session), handle) {}

protected:
    int readModulus();

private:
    BignumPtr modulus_;
};

class TokenRsaPublicKeyObject final : public TokenRsaKeyObject {
public:
    // Reads CKA_MODULUS, then CKA_PUBLIC_EXPONENT under a second locking.
    static std::unique_ptr<TokenRsaPublicKeyObject> create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle);
    const BIGNUM* exponent() const { return exponent_.get(); }

    using TokenRsaKeyObject::TokenRsaKeyObject;

private:
    BignumPtr exponent_;
};

class TokenEcKeyObject : public TokenKeyObject {
public:
    // Reads the curve from CKA_EC_PARAMS; with handle 0 reads nothing and
    // reports 0 for both NIDs. Null on failure.
    static std::unique_ptr<TokenEcKeyObject> create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle);
    // The same session, handle and NIDs; nothing is read.
    std::unique_ptr<TokenEcKeyObject> copy() const;
    int algorithmNid() const override { return algorithmNid_; }
    int curveNid() const { return curveNid_; }

    // Reads nothing; the factories use it.
    TokenEcKeyObject(SessionRef session, CK_OBJECT_HANDLE handle) : TokenKeyObject(std::move(session), handle) {}

protected:
    int readCurve();

private:
    int algorithmNid_ = 0;
    int curveNid_ = 0;
};

class TokenEcPublicKeyObject final : public TokenEcKeyObject {
public:
    // Also reads CKA_EC_POINT as stored, under a second locking.
    static std::unique_ptr<TokenEcPublicKeyObject> create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle);
    const SecureBuffer& point() const { return point_; }

    using TokenEcKeyObject::TokenEcKeyObject;

private:
    SecureBuffer point_;
};

class TokenGostKeyObject : public TokenKeyObject {
public:
    // Reads the algorithm (CKA_KEY_TYPE, CKA_GOSTR3411_PARAMS) and the
    // parameter set (CKA_GOSTR3410_PARAMS). Null on failure.
    static std::unique_ptr<TokenGostKeyObject> create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle);
    int algorithmNid() const override { return algorithmNid_; }
    int paramsetNid() const { return paramsetNid_; }

    // Reads nothing; the factories use it.
    TokenGostKeyObject(SessionRef session, CK_OBJECT_HANDLE handle) : TokenKeyObject(std::move(session), handle) {}

protected:
    int readAlgorithm();

private:
    int algorithmNid_ = 0;
    int paramsetNid_ = 0;
};

class TokenGostPublicKeyObject final : public TokenGostKeyObject {
public:
    // Also reads CKA_VALUE (x || y little-endian) under a second locking.
    static std::unique_ptr<TokenGostPublicKeyObject> create(VD_ENG_P11_SESS* session, CK_OBJECT_HANDLE handle);
    const SecureBuffer& value() const { return value_; }

    using TokenGostKeyObject::TokenGostKeyObject;

private:
    SecureBuffer value_;
};

// The algorithm of a GOST key type and CKA_GOSTR3411_PARAMS encoding, and
// the parameter set of a CKA_GOSTR3410_PARAMS encoding; 0 with the reason
// raised when unknown.
int vd_eng_p11_gost_algorithm(CK_KEY_TYPE keyType, const unsigned char* digestParams, size_t length);
int vd_eng_p11_gost_paramset(const unsigned char* der, size_t length);
// The curve NID of a CKA_EC_PARAMS encoding; 0 with unknown_oid.
int vd_eng_p11_ec_curve(const unsigned char* der, size_t length);

} // namespace vdengine
