/*
 * Chooses by what the host holds when called: a configuration file for fly-dm, an executable for
 * LightDM, otherwise a null pointer callers must check.
 */
#include "GuiConfigModifier.h"

#include <filesystem>

#include "FlyConfigModifier.h"
#include "LightDmConfigModifier.h"
#include "utils/Files.h"

namespace Kestrix {

std::unique_ptr<GUIConfigModifier> makeGuiConfigModifier()
{
    if (std::filesystem::exists(GuiPaths::kFlyDmConfig)) {
        return std::make_unique<FlyConfigModifier>();
    }
    if (Utils::findExecutable("lightdm")) {
        return std::make_unique<LightDmConfigModifier>();
    }
    return nullptr;
}

} // namespace Kestrix
