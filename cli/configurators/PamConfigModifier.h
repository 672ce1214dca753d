// The PAM configurators: one for the host's stack manager, which makes the
// host's stacks load pam_kestrix, and the injector of the nested services
// that pam_kestrix runs by name.
#pragma once

#include <memory>
#include <vector>

#include "Configurator.h"

namespace Kestrix {

class PamConfigModifier : public Configurator {
public:
    PamConfigModifier() noexcept : Configurator("Pam") {}
};

using PamConfigModifiers = std::vector<std::unique_ptr<PamConfigModifier>>;

// The stack-manager configurator of the first of pam-auth-update,
// authselect and control found on the host, then the injector; empty when
// the host has none of them.
PamConfigModifiers makePamConfigModifiers();

} // namespace Kestrix
