// What the suite's application reads from the host: its configuration, its
// local account records, the vendor libraries and the tokens in their slots.
#include "token/ApplicationImpl.h"

#include <string>

#include "core/CurrentException.h"
#include "core/Logger.h"

#include "token/LocalUsers.h"
#include "token/MakeToken.h"
#include "token/Pkcs11Discovery.h"

namespace Kestrix::details {

GlobalConfig ApplicationImpl::loadGlobalConfig()
{
    return GlobalConfig::load();
}

GlobalConfig ApplicationImpl::globalConfig()
{
    if (!config_) {
        try {
            config_ = loadGlobalConfig();
        } catch (...) {
            // A host not configured yet, or a file that can't be read: the
            // callers that must say so ask loadGlobalConfig.
            GlobalConfig fallback;
            fallback.valid = false;
            config_ = std::move(fallback);
        }
    }
    return *config_;
}

std::vector<LocalUserDesc> ApplicationImpl::localUsers()
{
    return loadLocalUsers();
}

Application::Tokens ApplicationImpl::tokens()
{
    Tokens found;
    for (const auto& library : pkcs11Libraries()) {
        for (const auto& slot : library->getSlotList(true)) {
            // A token pulled since the listing leaves its slot empty.
            auto token = slot->getToken();
            if (!token) {
                continue;
            }
            // One token without an identifier (a serial that is no number)
            // must not hide the others: it is left out, and said so.
            try {
                token->getId();
            } catch (...) {
                logger().logError(appendExceptionText(
                    "Token in slot " + std::to_string(slot->getId()) + " was skipped: no token ID", ": "));
                continue;
            }
            found.push_back(makeToken(std::move(token)));
        }
    }
    return found;
}

Application::Libraries ApplicationImpl::findPkcs11Libraries()
{
    return scanPkcs11Directory();
}

} // namespace Kestrix::details
