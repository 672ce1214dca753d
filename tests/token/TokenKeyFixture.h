// The token object over the test token module or a fresh SoftHSM2 token,
// for the tests of certificates, key pairs and the signature challenge;
// with what those tests read back from the test token's state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SoftHsmToken.h"
#include "TokenObjectFixture.h"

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
