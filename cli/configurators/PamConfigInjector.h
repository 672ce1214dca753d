// The three nested services that pam_kestrix opens by name: sssd's
// certificate and password logons and the local password logon through the
// host's own password module with the host's options.
#pragma once

#include <string>

#include "PamConfigModifier.h"

namespace Kestrix::details {

class PamConfigInjector : public PamConfigModifier {
public:
    void runConfigure() override;
    void runUnconfigure() override;
};

// The local password service for the host's password stack text; throws
// ConfigurationError when no password line holds pam_unix or pam_tcb.
std::string localPasswdServiceFor(const std::string& passwordStack);

} // namespace Kestrix::details
