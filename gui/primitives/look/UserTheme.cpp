#include "primitives/look/UserTheme.h"

#include <unistd.h>

#include "core/Constants.h"
#include "utils/Files.h"

namespace Primitives {

std::filesystem::path userThemePath()
{
    return std::filesystem::path(Kestrix::kStateDir) / std::to_string(::getuid()) / "theme";
}

Theme loadUserTheme()
{
    try {
        return themeFromName(Utils::readFile(userThemePath()));
    } catch (...) {
        return Theme::Light;
    }
}

void saveUserTheme(Theme theme) noexcept
{
    try {
        Utils::writeFile(userThemePath(), themeName(theme));
    } catch (...) {
        // A user who may not write there keeps the choice for this run only.
    }
}

std::string themeName(Theme theme) { return theme == Theme::Dark ? "dark" : "light"; }

Theme themeFromName(const std::string& name) { return name == "dark" ? Theme::Dark : Theme::Light; }

} // namespace Primitives
