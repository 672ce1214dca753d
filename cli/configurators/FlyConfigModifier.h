// fly-dm: the suite's theme and greeter plug-in in fly-dmrc, and the suite's
// lock screen as fly-wm's screen saver in the master themerc.
#pragma once

#include "GuiConfigModifier.h"

namespace Kestrix {

class FlyConfigModifier : public GUIConfigModifier {
public:
    void runConfigure() override;
    void runUnconfigure() override;
};

} // namespace Kestrix
