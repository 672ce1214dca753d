// The token object over the test token module or a fresh SoftHSM2 token,
// for the tests of certificates, key pairs and the signature challenge;
// with what those tests read back from the test token's state.
#pragma once

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CertificateFixtures.h"
#include "EngineKeys.h"
#include "SoftHsmToken.h"
#include "TokenObjectFixture.h"
#include "token/Certificate.h"

namespace Kestrix::TokenTest {

using Bytes = std::vector<std::uint8_t>;

class TokenKeyFixture : public TokenObjectFixture {
protected:
    // The token object over a SoftHSM2 token of this test's own.
    Token& makeSoftHsm()
    {
        softHsm_.emplace();
        softHsmToken_ = details::makeToken(softHsm_->token());
        return *softHsmToken_;
    }

    // The token library's token under the SoftHSM2 token object.
    std::shared_ptr<vondrel::pkcs11::Token> softHsmLibraryToken() { return softHsm_->token(); }

    // The test token's objects under the id, in the order it keeps them.
    std::vector<TestToken::StoredObject> storedWithId(const Bytes& id)
    {
        std::vector<TestToken::StoredObject> found;
        for (const TestToken::StoredObject& object : stored().objects) {
            const TestToken::Bytes* value = TestToken::Attr::find(object.attributes, CKA_ID);
            if (value != nullptr && *value == id) {
                found.push_back(object);
            }
        }
        return found;
    }

    // The mechanisms of the C_SignInit calls the test token saw.
    std::vector<CK_MECHANISM_TYPE> signInits()
    {
        std::vector<CK_MECHANISM_TYPE> mechanisms;
        for (const TestToken::RecordedCall& call : directory().recordedCalls(kToken)) {
            if (call.function == "C_SignInit") {
                mechanisms.push_back(call.mechanism);
            }
        }
        return mechanisms;
    }

private:
    std::optional<KestrixTest::SoftHsmToken> softHsm_;
    // Released before its SoftHSM2 module.
    std::shared_ptr<Token> softHsmToken_;
};

// PEM text of a certificate of the key, valid from notBefore to notAfter
// counted from now (by default from an hour ago for thirty days).
inline std::string certificatePem(EVP_PKEY* key, std::chrono::seconds notBefore = std::chrono::hours(-1),
                                  std::chrono::seconds notAfter = std::chrono::hours(24 * 30),
                                  const std::string& commonName = "user")
{
    const std::time_t now = std::time(nullptr);
    return x509ToPem(KestrixTest::certificateOfKey(key, now + notBefore.count(), now + notAfter.count(), commonName)
                         .get());
}

// A software key of the type: RSA 2048, EC P-256, or GOST R 34.10-2012 of
// 256 or 512 bits on the first parameter set of its size.
inline EvpPkeyOwner softwareKey(int type)
{
    switch (type) {
    case EVP_PKEY_RSA: return EvpPkeyOwner(EVP_RSA_gen(2048));
    case EVP_PKEY_EC: return KestrixTest::p256Key();
    case NID_id_GostR3410_2012_256: return KestrixTest::gostKey(type, NID_id_GostR3410_2001_CryptoPro_A_ParamSet);
    default: return KestrixTest::gostKey(type, NID_id_tc26_gost_3410_2012_512_paramSetA);
    }
}

// An X.509 certificate object as tokens keep it, under the id.
inline TestToken::AttributeValues certificateObject(const Bytes& id, const Bytes& der,
                                                    const std::optional<std::string>& label = std::nullopt)
{
    TestToken::AttributeValues attributes{
        {CKA_CLASS, TestToken::Attr::ulong(CKO_CERTIFICATE)},
        {CKA_CERTIFICATE_TYPE, TestToken::Attr::ulong(CKC_X_509)},
        {CKA_TOKEN, TestToken::Attr::boolean(true)},
        {CKA_ID, id},
        {CKA_VALUE, der},
    };
    if (label) {
        attributes[CKA_LABEL] = TestToken::Attr::text(*label);
    }
    return attributes;
}

// The id with a suffix, as "_E" and "_S" variants are stored.
inline Bytes withSuffix(Bytes id, const std::string& suffix)
{
    id.insert(id.end(), suffix.begin(), suffix.end());
    return id;
}

} // namespace Kestrix::TokenTest
