// The host's PAM and display-manager modifiers, found before any change:
// a host that has neither of the PAM tools, or no LightDM where the suite's
// screens are wanted, is refused before a file is touched.
#pragma once

#include <memory>

#include "configurators/GuiConfigModifier.h"
#include "configurators/PamConfigModifier.h"

namespace Kestrix {

struct HostModifiers {
    PamConfigModifiers pam;
    // Empty on a host without a display manager the suite knows.
    std::unique_ptr<GUIConfigModifier> gui;
};

// Throws SetupError when the host cannot be configured as asked.
HostModifiers findHostModifiers(bool systemGui);

} // namespace Kestrix
