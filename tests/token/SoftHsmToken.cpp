/*
 * Gives a test a SoftHSM2 token of its own. The constructor points the module at a configuration
 * in a temporary directory, initialises a token there and only then loads the module; token()
 * later picks the initialised slot from those the module reports.
 */
#include "SoftHsmToken.h"

#include <cstdlib>
#include <stdexcept>

#include "SoftHsmConfig.h"
#include "testtoken/control/Presets.h"

namespace KestrixTest {

SoftHsmToken::SoftHsmToken()
{
    useOwnSoftHsmConfig(directory_.path());
    const ShellResult init =
        initSoftHsmToken("kestrix-test", TestToken::Presets::kDefaultUserPin, TestToken::Presets::kDefaultSoPin);
    if (init.status != 0) {
        throw std::runtime_error("softhsm2-util: " + init.output);
    }
    module_ = std::make_shared<vondrel::pkcs11::Pkcs11>(kSoftHsmModule);
}

SoftHsmToken::~SoftHsmToken()
{
    // Released while the configuration variable and the directory still exist; directory_ is
    // destroyed only after this body.
    module_.reset();
    ::unsetenv("SOFTHSM2_CONF");
}

std::shared_ptr<vondrel::pkcs11::Token> SoftHsmToken::token()
{
    const auto slots = module_->getSlotList(true);
    for (const auto& slot : slots) {
        const std::shared_ptr<vondrel::pkcs11::Token> token = slot->getToken();
        if (token && (token->getTokenInfo().flags & CKF_TOKEN_INITIALIZED) != 0) {
            return token;
        }
    }
    throw std::runtime_error("SoftHSM2 shows no initialised token");
}

} // namespace KestrixTest
