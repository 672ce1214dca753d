/*
 * Chooses the PAM configurators by looking for the stack managers' programs in a fixed order, and
 * hands the found path to the one it makes. At most one manager is used, even if several are
 * installed.
 */
#include "PamAuthUpdateConfigurator.h"
#include "PamAuthselectConfigurator.h"
#include "PamConfigInjector.h"
#include "PamConfigModifier.h"
#include "PamControlConfigurator.h"
#include "utils/Files.h"

namespace Kestrix {

PamConfigModifiers makePamConfigModifiers()
{
    PamConfigModifiers modifiers;
    if (auto program = Utils::findExecutable("pam-auth-update")) {
        modifiers.push_back(std::make_unique<details::PamAuthUpdateConfigurator>(std::move(*program)));
    } else if (auto authselect = Utils::findExecutable("authselect")) {
        modifiers.push_back(std::make_unique<details::PamAuthselectConfigurator>(std::move(*authselect)));
    } else if (auto control = Utils::findExecutable("control")) {
        modifiers.push_back(std::make_unique<details::PamControlConfigurator>(std::move(*control)));
    } else {
        // Without a manager no stack would be made to load pam_kestrix, so the nested services are
        // left out too.
        return modifiers;
    }
    modifiers.push_back(std::make_unique<details::PamConfigInjector>());
    return modifiers;
}

} // namespace Kestrix
