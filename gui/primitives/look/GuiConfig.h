// The administrator's /etc/kestrix/gui.conf: a wallpaper and a logo per
// theme.
#pragma once

#include <string>
#include <utility>

#include "core/Ini.h"

using GuiConfig = Kestrix::Ini::Tree;
// Wallpaper path, logo path; "" where the section does not set one.
using ThemeImages = std::pair<std::string, std::string>;

namespace Primitives {

inline constexpr const char* kGuiConfigPath = "/etc/kestrix/gui.conf";
inline constexpr const char* kLightThemeSection = "theme/light";
inline constexpr const char* kDarkThemeSection = "theme/dark";

// Never fails: a missing file gives the empty configuration; a file that
// cannot be read or parsed gives it too, with one error line in the log.
GuiConfig loadGuiConfig();
GuiConfig parseGuiConfig(const std::string& text);
ThemeImages themeImages(const GuiConfig& config, const std::string& section);

} // namespace Primitives
