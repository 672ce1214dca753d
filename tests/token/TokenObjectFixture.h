// The token object over the test token module, for the token object's tests:
// a fresh module state per test, the token in slot 0, its object.
#pragma once

#include <memory>
#include <ostream>
#include <stdexcept>

#include "TestTokenFixture.h"
#include "token/MakeToken.h"
#include "token/Token.h"

namespace Kestrix::TokenTest {

namespace Presets = TestToken::Presets;

inline const Utils::SecureString kUserPin = Presets::kDefaultUserPin;
inline const Utils::SecureString kSoPin = Presets::kDefaultSoPin;
inline const Utils::SecureString kWrongPin = "00000000";
inline const Utils::SecureString kNewPin = "24681357";

// Table cases show their names in test reports (bring it in with a
// using-declaration beside the case types).
template <typename Case>
    requires requires(const Case& testCase) { testCase.name; }
void PrintTo(const Case& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class TokenObjectFixture : public vondrel::pkcs11::TestTokenFixture {
protected:
    // The token object over the token in slot 0 of a module written with
    // the library's identity.
    Token& make(const TestToken::TokenState& state,
                const TestToken::LibraryConfig& library = Presets::belmoLibrary(),
                TestToken::ModuleVariant variant = TestToken::ModuleVariant::withVendorLists)
    {
        const std::shared_ptr<vondrel::pkcs11::Token> libraryToken = loadWithToken(state, library, variant);
        if (!libraryToken) {
            throw std::runtime_error("the module shows no token");
        }
        token_ = details::makeToken(libraryToken);
        return *token_;
    }

    // The token's state as the module keeps it.
    TestToken::TokenState stored() { return directory().token(kToken); }

private:
    // Released before the fixture finalises the module.
    std::shared_ptr<Token> token_;
};

} // namespace Kestrix::TokenTest
