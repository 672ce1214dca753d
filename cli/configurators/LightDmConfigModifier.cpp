#include "LightDmConfigModifier.h"

#include <sys/stat.h>

#include <filesystem>
#include <iostream>

#include <boost/algorithm/string/trim.hpp>
#include <boost/regex.hpp>

#include "IniBackup.h"
#include "core/Constants.h"
#include "core/KestrixException.h"
#include "token/Application.h"
#include "utils/Command.h"
#include "utils/ConsoleColor.h"
#include "utils/Distribution.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace fs = std::filesystem;

namespace Kestrix {

namespace {

constexpr const char* kSeatSection = "Seat:*";
constexpr const char* kLightDmSection = "LightDM";
constexpr const char* kGreeterSessionKey = "greeter-session";
constexpr const char* kSessionWrapperKey = "session-wrapper";
constexpr const char* kMinimumVtKey = "minimum-vt";
constexpr const char* kSuiteGreeterSession = "lightdm-kestrix-greeter";

// Output and errors are collected and never shown; only the status counts.
Utils::CommandResult runQuietly(const std::vector<std::string>& arguments)
{
    Utils::CommandOptions options;
    options.errors = Utils::CommandErrors::Capture;
    return Utils::runCommand("systemctl", arguments, options);
}

void requireDesktopSession()
{
    if (Utils::glob(GuiPaths::kXSessions).empty() && Utils::glob(GuiPaths::kWaylandSessions).empty()) {
        std::cerr << Utils::yellow() << "Warning:" << Utils::resetColor()
                  << " Can't find any desktop environment to configure lightdm." << std::endl;
        throw SetupError("Could not find user session");
    }
}

// LightDM needs a static host name; an empty one becomes the current name.
void ensureStaticHostname()
{
    std::string name = Utils::readFile(GuiPaths::kHostname);
    boost::algorithm::trim(name);
    if (name.empty()) {
        Utils::runCommand("hostnamectl set-hostname \"$(hostname)\" 2>&1");
    }
}

void writeRosaSessionWrapper()
{
    Utils::writeFile(GuiPaths::kRosaSessionWrapper, details::rosaSessionWrapperScript(), true);
    fs::permissions(GuiPaths::kRosaSessionWrapper, static_cast<fs::perms>(0555), fs::perm_options::replace);
}

void switchToLightDm()
{
    const Utils::CommandResult shown = runQuietly({"show", "-pId", "display-manager"});
    const std::string replaced = details::displayManagerUnit(shown.output);
    runQuietly({"disable", "display-manager"});

    Application& application = Application::instance();
    GlobalConfig config = application.loadGlobalConfig();
    config.originalGreeter = replaced;
    config.save();

    if (runQuietly({"enable", "lightdm"}).exitStatus != 0) {
        throw SetupError("Can't enable lightdm greeter");
    }
    application.printRestartNotice();
}

// Configure saved it into the file during this run perhaps, after the
// cached record was read: the file is the truth, the cache a fallback for a
// file that cannot be read.
std::string replacedDisplayManager()
{
    Application& application = Application::instance();
    try {
        return application.loadGlobalConfig().originalGreeter;
    } catch (const std::exception&) {
        return application.globalConfig().originalGreeter;
    }
}

void switchBack()
{
    const std::string replaced = replacedDisplayManager();
    if (replaced.empty()) {
        return;
    }
    runQuietly({"disable", "lightdm"});
    runQuietly({"enable", replaced});
    Application::instance().printRestartNotice();
}

} // namespace

namespace details {

std::string rosaSessionWrapperScript()
{
    return "#!/bin/bash -login\n"
           "\n" +
           kGeneratedFileBanner +
           "# Fixed version for wayland of /etc/lightdm/Xsession script\n"
           "# Derived from ROSA's /etc/lightdm/Xsession, which wraps Wayland sessions in X's start-up\n"
           "\n"
           "[ -f /etc/profile ] && . /etc/profile\n"
           "[ -f ~/.profile ] && . ~/.profile\n"
           "\n"
           "# Call wayland sessions directly. Without wrapper\n"
           "if [ \"$XDG_SESSION_TYPE\" == \"wayland\" ]; then\n"
           "    exec $*\n"
           "else\n"
           "    exec /etc/X11/Xsession $*\n"
           "fi";
}

std::string displayManagerUnit(const std::string& showOutput)
{
    static const boost::regex idLine("Id=(.*\\.service)\\s?");
    boost::smatch match;
    if (!boost::regex_match(showOutput, match, idLine)) {
        return {};
    }
    return boost::algorithm::trim_copy(match[1].str());
}

} // namespace details

void LightDmConfigModifier::runConfigure()
{
    requireDesktopSession();
    ensureStaticHostname();

    Ini::Tree config = Ini::load(GuiPaths::kLightDmConfig, "");
    Ini::Tree backup;
    details::setIniValueWithBackup(config, backup, kSeatSection, kGreeterSessionKey, kSuiteGreeterSession);
    if (Utils::isRosa()) {
        if (Ini::hasKey(config, kSeatSection, kSessionWrapperKey) &&
            Ini::getValue(config, kSeatSection, kSessionWrapperKey) == GuiPaths::kLightDmXsession) {
            writeRosaSessionWrapper();
            details::setIniValueWithBackup(config, backup, kSeatSection, kSessionWrapperKey,
                                           GuiPaths::kRosaSessionWrapper);
        }
        if (Ini::hasKey(config, kLightDmSection, kMinimumVtKey)) {
            details::setIniValueWithBackup(config, backup, kLightDmSection, kMinimumVtKey, std::nullopt);
        }
    }

    Utils::writeFile(GuiPaths::kLightDmDropIn, kGeneratedFileBanner + Ini::toString(Ini::Tree()), true);
    replaceIniFile(iniBackupPath(GuiPaths::kLightDmConfig), backup);
    replaceIniFile(GuiPaths::kLightDmConfig, config);

    switchToLightDm();
}

void LightDmConfigModifier::runUnconfigure()
{
    fs::remove(GuiPaths::kLightDmDropIn);
    fs::remove(GuiPaths::kRosaSessionWrapper);

    const fs::path backupFile = iniBackupPath(GuiPaths::kLightDmConfig);
    if (fs::is_regular_file(backupFile)) {
        Ini::Tree config = Ini::load(GuiPaths::kLightDmConfig, "");
        const Ini::Tree backup = Ini::load(backupFile, "");
        details::restoreIniValue(config, backup, kSeatSection, kGreeterSessionKey);
        if (Utils::isRosa()) {
            for (const auto& [section, key] : {std::pair{kSeatSection, kSessionWrapperKey},
                                               std::pair{kLightDmSection, kMinimumVtKey}}) {
                if (Ini::hasKey(backup, section, key)) {
                    details::restoreIniValue(config, backup, section, key);
                }
            }
        }
        Utils::replaceFile(GuiPaths::kLightDmConfig, Ini::toString(config), 0444);
        fs::remove(backupFile);
    }

    switchBack();
}

} // namespace Kestrix
