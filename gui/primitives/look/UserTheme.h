// The theme each user chose last, in /var/kestrix/<uid>/theme: exactly
// "light" or "dark", no line end.
#pragma once

#include <filesystem>
#include <string>

#include "primitives/look/Theme.h"

namespace Primitives {

// For the user id of the running process.
std::filesystem::path userThemePath();
// Light for a missing or unreadable file and for any other content.
Theme loadUserTheme();
// Failures are ignored: the theme still switches for this run.
void saveUserTheme(Theme theme) noexcept;

std::string themeName(Theme theme);
// Only the exact name "dark" gives Dark; everything else Light.
Theme themeFromName(const std::string& name);

} // namespace Primitives
