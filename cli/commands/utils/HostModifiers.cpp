/*
 * Makes both modifiers first and then checks them. An empty PAM list is refused in either case, a
 * missing gui modifier only without systemGui, so with that flag the returned gui may be null.
 */
#include "commands/utils/HostModifiers.h"

#include "core/KestrixException.h"

namespace Kestrix {

HostModifiers findHostModifiers(bool systemGui)
{
    HostModifiers found{makePamConfigModifiers(), makeGuiConfigModifier()};
    if (found.pam.empty()) {
        throw SetupError("Couldn't configure the system: missing configuration utilities.\n Supported pam "
                         "configuration utilities: pam-auth-update, authselect, control");
    }
    if (!systemGui && !found.gui) {
        throw SetupError("No 'lightdm' package found. Try configure with the flag --use-system-gui");
    }
    return found;
}

} // namespace Kestrix
