// A desktop host at the real paths in the sandbox: Debian's LightDM with
// its own lightdm.conf, one X session, a static host name, and the
// systemctl and hostnamectl stand-ins; the fly-dm and fly-wm fixtures on
// request (fly-dm is not on Debian). Every test starts from the package's
// lightdm.conf and without fly-dm, ROSA, the suite's configuration or its
// display-manager files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "SandboxSystem.h"
#include "Shell.h"
#include "Standins.h"
#include "core/GlobalConfig.h"
#include "core/Ini.h"
#include "token/Application.h"

namespace KestrixTest {

inline const std::string kXSession = "/usr/share/xsessions/kestrix-test.desktop";
inline const std::string kXSessionEntry = "[Desktop Entry]\n"
                                          "Name=Test session\n"
                                          "Exec=/usr/bin/true\n"
                                          "Type=Application\n";
inline const std::string kFlyDmrcPath = "/etc/X11/fly-dm/fly-dmrc";
inline const std::string kThemercPath = "/usr/share/fly-wm/theme.master/themerc";
inline const std::string kGreeterPluginPlaceholder = "/usr/lib/x86_64-linux-gnu/revize-deradev_kestrix.so";

// The package's file, read before any test changed it.
inline const std::string& packagedLightDmConf()
{
    static const std::string text = readText("/etc/lightdm/lightdm.conf");
    return text;
}

inline Kestrix::Ini::Tree iniOf(const std::filesystem::path& path)
{
    return Kestrix::Ini::parse(readText(path));
}

class GuiHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        namespace fs = std::filesystem;
        if (!fs::exists("/usr/sbin/lightdm")) {
            GTEST_SKIP() << "needs Debian's lightdm (scripts/install-deps.sh)";
        }
        installStandin("systemctl", kSystemctlState);
        installStandin("hostnamectl", kHostnamectlState);
        writeText("/etc/lightdm/lightdm.conf", packagedLightDmConf());
        ::chmod("/etc/lightdm/lightdm.conf", 0644);
        for (const char* path : {"/etc/lightdm/lightdm.conf.kestrix_backup",
                                 "/etc/lightdm/lightdm.conf.d/50-kestrix.conf", "/etc/lightdm/KestrixSessionWrapper",
                                 "/etc/rosa-release"}) {
            fs::remove(path);
        }
        for (const char* path : {"/etc/X11/fly-dm", "/usr/share/fly-dm", "/usr/share/fly-wm", "/usr/share/xsessions",
                                 "/usr/share/wayland-sessions", "/etc/kestrix"}) {
            fs::remove_all(path);
        }
        fs::remove(kGreeterPluginPlaceholder);
        writeText(kXSession, kXSessionEntry);
        writeText("/etc/hostname", "kestrix-host\n");
    }

    void TearDown() override { Kestrix::Application::destroy(); }

    // fly-dm's files with the texts given, the themes directory, the
    // greeter plug-in placeholder and the suite's theme at its install place.
    static void makeFlyHost(const std::string& flyDmrc, const std::string& themerc)
    {
        writeText(kFlyDmrcPath, flyDmrc);
        writeText(kThemercPath, themerc);
        std::filesystem::create_directories("/usr/share/fly-dm/themes/astra");
        writeText(kGreeterPluginPlaceholder, "");
        std::filesystem::remove_all("/opt/belmoco/kestrix/theme");
        std::filesystem::create_directories("/opt/belmoco/kestrix/theme");
        std::filesystem::copy(KESTRIX_THEME_SOURCE, "/opt/belmoco/kestrix/theme/kestrix",
                              std::filesystem::copy_options::recursive);
    }

    static std::string storedOriginalGreeter() { return Kestrix::GlobalConfig::load().originalGreeter; }
};

} // namespace KestrixTest
