// The configurators that put the suite's logon screens in place of the
// host's: fly-dm's greeter plug-in and fly-wm's screen saver, or LightDM
// with the suite's greeter session. Each setting they change is backed up
// beside its file, so that unconfigure puts the old values back.
#pragma once

#include <memory>

#include "Configurator.h"

namespace Kestrix {

namespace GuiPaths {
inline constexpr const char* kFlyDmConfig = "/etc/X11/fly-dm/fly-dmrc";
inline constexpr const char* kFlyDmThemes = "/usr/share/fly-dm/themes/";
inline constexpr const char* kFlyWmThemerc = "/usr/share/fly-wm/theme.master/themerc";
inline constexpr const char* kSuiteTheme = "/opt/belmoco/kestrix/theme/kestrix";
inline constexpr const char* kSuiteThemeName = "kestrix";
inline constexpr const char* kGreeterPluginDirs = "/usr/lib";
inline constexpr const char* kGreeterPlugin = "revize-deradev_kestrix.so";

inline constexpr const char* kLightDmConfig = "/etc/lightdm/lightdm.conf";
inline constexpr const char* kLightDmDropIn = "/etc/lightdm/lightdm.conf.d/50-kestrix.conf";
inline constexpr const char* kRosaSessionWrapper = "/etc/lightdm/KestrixSessionWrapper";
inline constexpr const char* kLightDmXsession = "/etc/lightdm/Xsession";
inline constexpr const char* kHostname = "/etc/hostname";
inline constexpr const char* kXSessions = "/usr/share/xsessions/*.desktop";
inline constexpr const char* kWaylandSessions = "/usr/share/wayland-sessions/*.desktop";
} // namespace GuiPaths

class GUIConfigModifier : public Configurator {
public:
    GUIConfigModifier() noexcept : Configurator("GUI") {}
};

// fly-dm's configurator when its fly-dmrc exists (it wins over LightDM),
// else LightDM's when a lightdm program is found, else none.
std::unique_ptr<GUIConfigModifier> makeGuiConfigModifier();

} // namespace Kestrix
