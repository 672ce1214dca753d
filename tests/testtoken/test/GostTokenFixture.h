// A logged-in session on a token with the GOST mechanisms, key pairs made
// through C_GenerateKeyPair as the token model asks for them, and the
// software checks of the GOST primitives library and of GnuTLS.
#pragma once

#include "ModuleFixture.h"
#include "testtoken/VendorAbi.h"

namespace TestToken {

struct TokenKeyPair {
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
};

class GostTokenFixture : public ModuleFixture {
protected:
    void SetUp() override;

    // CKM_GOSTR3410_KEY_PAIR_GEN for a 256-bit set, the vendor's mechanism
    // for a 512-bit one; token objects with the parameter sets in both halves.
    CK_RV generate(const Bytes& paramSet, const Bytes& digestParams, TokenKeyPair& pair,
                   std::optional<CK_MECHANISM_TYPE> mechanism = std::nullopt);
    TokenKeyPair generated(const Bytes& paramSet, const Bytes& digestParams);

    // C_SignInit, a length query and the real call.
    Bytes sign(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes data);
    Bytes digest(CK_MECHANISM_TYPE mechanism, Bytes data);

    CK_SESSION_HANDLE session_ = 0;
};

// Software verification of an s || r signature over a digest, by the GOST
// primitives library on the curve of the parameter set.
bool libraryVerifies(const Bytes& paramSet, const Bytes& publicValue, const Bytes& digest, const Bytes& signature);

// The same by GnuTLS, over the digest or over the data (GnuTLS hashing with
// Streebog of the key's size). GnuTLS knows CryptoPro A and TC 26 512 A.
bool gnutlsVerifiesHash(bool wide, const Bytes& publicValue, const Bytes& digest, const Bytes& signature);
bool gnutlsVerifiesData(bool wide, const Bytes& publicValue, const Bytes& data, const Bytes& signature);

Bytes hexBytes(const std::string& hex);

} // namespace TestToken
