#include "LightDmConfigModifier.h"

#include <sys/stat.h>

#include <filesystem>
#include <iostream>

#include <boost/algorithm/string/trim.hpp>
#include <boost/regex.hpp>

#include "IniBackup.h"
#include "SavedOriginal.h"
#include "core/Format.h"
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
// The file as it was is kept, so that unconfigure can put it back.
void ensureStaticHostname()
{
    std::string name = Utils::readFile(GuiPaths::kHostname);
    boost::algorithm::trim(name);
    if (name.empty()) {
        saveOriginal(GuiPaths::kHostname);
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

    Application& application = Application::instance();
    GlobalConfig config = application.loadGlobalConfig();
    config.originalGreeter = replaced;
    config.save();

    // Only a display manager that is known by name is disabled: one that
    // could not be named could not be enabled again when LightDM fails.
    if (!replaced.empty()) {
        runQuietly({"disable", "display-manager"});
    }
    // On failure the rollback's switch back enables the replaced one again.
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

    // Only the lines of the keys change: the administrator's comments,
    // order and duplicates stay.
    Ini::Text config = loadIniText(GuiPaths::kLightDmConfig);
    Ini::Tree backup;
    details::setIniValueWithBackup(config, backup, kSeatSection, kGreeterSessionKey, kSuiteGreeterSession);
    if (Utils::isRosa()) {
        if (config.value(kSeatSection, kSessionWrapperKey) == std::string(GuiPaths::kLightDmXsession)) {
            writeRosaSessionWrapper();
            details::setIniValueWithBackup(config, backup, kSeatSection, kSessionWrapperKey,
                                           GuiPaths::kRosaSessionWrapper);
        }
        if (config.value(kLightDmSection, kMinimumVtKey)) {
            details::setIniValueWithBackup(config, backup, kLightDmSection, kMinimumVtKey, std::nullopt);
        }
    }

    // What did not exist is marked, so that unconfigure removes it again.
    const fs::path dropIns = fs::path(GuiPaths::kLightDmDropIn).parent_path();
    if (!fs::exists(dropIns)) {
        saveOriginal(dropIns);
    }
    Utils::writeFile(GuiPaths::kLightDmDropIn, kGeneratedFileBanner + Ini::toString(Ini::Tree()), true);
    replaceIniFile(iniBackupPath(GuiPaths::kLightDmConfig), backup);
    changeIniText(GuiPaths::kLightDmConfig, config);

    switchToLightDm();
}

void LightDmConfigModifier::runUnconfigure()
{
    fs::remove(GuiPaths::kLightDmDropIn);
    fs::remove(GuiPaths::kRosaSessionWrapper);
    removeIfCreated(fs::path(GuiPaths::kLightDmDropIn).parent_path());

    const fs::path backupFile = iniBackupPath(GuiPaths::kLightDmConfig);
    if (fs::is_regular_file(backupFile)) {
        Ini::Text config = loadIniText(GuiPaths::kLightDmConfig);
        const Ini::Tree backup = loadIniTree(backupFile);
        details::restoreIniValue(config, backup, kSeatSection, kGreeterSessionKey);
        if (Utils::isRosa()) {
            for (const auto& [section, key] : {std::pair{kSeatSection, kSessionWrapperKey},
                                               std::pair{kLightDmSection, kMinimumVtKey}}) {
                if (Ini::hasKey(backup, section, key)) {
                    details::restoreIniValue(config, backup, section, key);
                }
            }
        }
        // The file's own owner and mode, as before configure.
        putBack(GuiPaths::kLightDmConfig, config);
        fs::remove(backupFile);
    }

    // The static name configure set is undone; the running name stays.
    restoreOriginal(GuiPaths::kHostname);
    switchBack();
}

void LightDmConfigModifier::switchBack()
{
    const std::string replaced = replacedDisplayManager();
    if (replaced.empty()) {
        return;
    }
    // LightDM must go first (the display-manager alias is one link); when
    // the replaced one cannot come back, LightDM is enabled again, so that
    // the host is never left without a display manager.
    const bool lightDmDisabled = runQuietly({"disable", "lightdm"}).exitStatus == 0;
    if (!lightDmDisabled || runQuietly({"enable", replaced}).exitStatus != 0) {
        if (!lightDmDisabled) {
            reportUndoFailure("Couldn't disable lightdm");
        } else {
            reportUndoFailure(format("Couldn't enable %1% again", replaced));
            if (runQuietly({"enable", "lightdm"}).exitStatus != 0) {
                reportUndoFailure("Couldn't enable lightdm again: the host has no display manager enabled");
            }
        }
        return;
    }
    Application::instance().printRestartNotice();
}

} // namespace Kestrix
