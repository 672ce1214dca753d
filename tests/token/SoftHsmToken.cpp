#include "SoftHsmToken.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "Shell.h"
#include "testtoken/control/Presets.h"

namespace KestrixTest {

namespace {
constexpr const char* kSoftHsmLibrary = "/usr/lib/softhsm/libsofthsm2.so";
constexpr const char* kConfigVariable = "SOFTHSM2_CONF";
} // namespace

SoftHsmToken::SoftHsmToken()
{
    const std::filesystem::path tokens = directory_ / "tokens";
    std::filesystem::create_directories(tokens);
    const std::filesystem::path config = directory_ / "softhsm2.conf";
    std::ofstream(config) << "directories.tokendir = " << tokens.string() << "\n"
                          << "objectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n";
    ::setenv(kConfigVariable, config.c_str(), 1);
    const ShellResult init = shell(std::string("softhsm2-util --init-token --free --label kestrix-test --pin ") +
                                   TestToken::Presets::kDefaultUserPin + " --so-pin " +
                                   TestToken::Presets::kDefaultSoPin + " 2>&1");
    if (init.status != 0) {
        throw std::runtime_error("softhsm2-util: " + init.output);
    }
    module_ = std::make_shared<vondrel::pkcs11::Pkcs11>(kSoftHsmLibrary);
}

SoftHsmToken::~SoftHsmToken()
{
    module_.reset();
    ::unsetenv(kConfigVariable);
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
