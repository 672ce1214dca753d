// The application object of the suite's programs.
#pragma once

#include <optional>

#include "token/ActiveEngine.h"
#include "token/Application.h"

namespace Kestrix::details {

class ApplicationImpl final : public Application {
public:
    // Starts the crypto library and makes the engine its default; throws
    // OpensslError, leaving no engine of its own behind.
    ApplicationImpl() = default;
    // Stops the engine and releases the libraries; the crypto library stays
    // up for the rest of the process, which may use it too.
    ~ApplicationImpl() override = default;

    GlobalConfig loadGlobalConfig() override;
    GlobalConfig globalConfig() override;
    std::vector<LocalUserDesc> localUsers() override;
    Tokens tokens() override;
    Libraries findPkcs11Libraries() override;

private:
    ActiveEngine engine_;
    std::optional<GlobalConfig> config_;
};

} // namespace Kestrix::details
