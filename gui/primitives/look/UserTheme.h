// The theme each user chose last, in /var/kestrix/<uid>/theme: exactly
// "light" or "dark", no line end. The directory of the uid is the user's
// own (mode 0700), made by the user's first save; /var/kestrix is open to
// all for that (mode 1733, root's).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "primitives/look/Theme.h"

namespace Primitives {

inline constexpr mode_t kStateDirMode = 01733;

// For the user id of the running process.
std::filesystem::path userThemePath();
// Light for a missing or unreadable file, a directory that is not the
// user's own, and for any other content.
Theme loadUserTheme();
// Makes the user's directory when it is missing. Failures are ignored: the
// theme still switches for this run.
void saveUserTheme(Theme theme) noexcept;

std::string themeName(Theme theme);
// Only the exact name "dark" gives Dark; everything else Light.
Theme themeFromName(const std::string& name);

} // namespace Primitives
