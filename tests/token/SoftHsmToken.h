// A fresh SoftHSM2 token of its own, reached through the token library: the
// standard PKCS#11 behaviour without any vendor list. Its PINs are those of
// the test token presets.
#pragma once

#include <memory>

#include "TempDir.h"
#include "pkcs11/Pkcs11.h"
#include "pkcs11/Token.h"

namespace KestrixTest {

class SoftHsmToken {
public:
    SoftHsmToken();
    ~SoftHsmToken();
    SoftHsmToken(const SoftHsmToken&) = delete;
    SoftHsmToken& operator=(const SoftHsmToken&) = delete;

    // The initialised token; the module's other slot is empty.
    std::shared_ptr<vondrel::pkcs11::Token> token();

private:
    TempDir directory_;
    std::shared_ptr<vondrel::pkcs11::Pkcs11> module_;
};

} // namespace KestrixTest
