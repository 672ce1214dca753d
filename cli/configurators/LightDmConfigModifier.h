// LightDM with the suite's greeter session, made the host's display
// manager; on ROSA its Xsession wrapper is replaced by one that starts
// Wayland sessions directly.
#pragma once

#include <string>

#include "GuiConfigModifier.h"

namespace Kestrix {

class LightDmConfigModifier : public GUIConfigModifier {
public:
    void runConfigure() override;
    void runUnconfigure() override;

private:
    // The display manager that configure replaced enabled again.
    void switchBack();
};

namespace details {

// The session wrapper script written on ROSA hosts.
std::string rosaSessionWrapperScript();
// The unit of the display manager in the output of "systemctl show -pId
// display-manager", or empty when the output says none.
std::string displayManagerUnit(const std::string& showOutput);

} // namespace details

} // namespace Kestrix
