#include "FlyConfigModifier.h"

#include <array>
#include <filesystem>
#include <string>

#include <boost/regex.hpp>

#include "IniBackup.h"
#include "SavedOriginal.h"
#include "core/Constants.h"
#include "core/KestrixException.h"

namespace fs = std::filesystem;

namespace Kestrix {

namespace {

constexpr const char* kGreeterSection = "X-*-Greeter";
constexpr const char* kThemercSection = "Variables";
constexpr std::array kGreeterKeys = {"Theme", "UseTheme", "UserList", "PluginsLogin"};
constexpr std::array kThemercKeys = {"ScreenSaver", "LockerOnDPMS"};

fs::path installedTheme()
{
    return fs::path(GuiPaths::kFlyDmThemes) / GuiPaths::kSuiteThemeName;
}

// The plug-in lies in one of the multiarch library directories.
bool greeterPluginInstalled()
{
    static const boost::regex multiarchDir(".+-linux-gnu");
    std::error_code error;
    for (const fs::directory_entry& dir : fs::directory_iterator(GuiPaths::kGreeterPluginDirs, error)) {
        if (!boost::regex_match(dir.path().string(), multiarchDir) || !dir.is_directory(error)) {
            continue;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.path(), error)) {
            if (entry.path().filename() == GuiPaths::kGreeterPlugin) {
                return true;
            }
        }
    }
    return false;
}

// Applies the values in order to the key lines only, writes the backup,
// then the file. A file that did not exist is marked so, for unconfigure.
template <std::size_t N>
void changeWithBackup(const fs::path& file, const char* section, const std::array<const char*, N>& keys,
                      const std::array<std::string, N>& values)
{
    Ini::Text text = loadIniText(file);
    Ini::Tree backup;
    for (std::size_t i = 0; i < N; ++i) {
        details::setIniValueWithBackup(text, backup, section, keys[i], values[i]);
    }
    replaceIniFile(iniBackupPath(file), backup);
    changeIniText(file, text);
}

// Without a backup the file was never changed and stays as it is.
template <std::size_t N>
void restoreFromBackup(const fs::path& file, const char* section, const std::array<const char*, N>& keys)
{
    const fs::path backupFile = iniBackupPath(file);
    if (!fs::is_regular_file(backupFile)) {
        return;
    }
    Ini::Text text = loadIniText(file);
    const Ini::Tree backup = loadIniTree(backupFile);
    for (const char* key : keys) {
        details::restoreIniValue(text, backup, section, key);
    }
    putBack(file, text);
    fs::remove(backupFile);
}

} // namespace

void FlyConfigModifier::runConfigure()
{
    if (!greeterPluginInstalled()) {
        throw SetupError("Could not find greeter plugin");
    }
    if (!fs::is_directory(GuiPaths::kFlyDmThemes)) {
        throw SetupError("Could not find greeter theme");
    }
    // An existing target file makes the copy fail: unconfigure removes the
    // copy first, so a leftover is not the suite's.
    fs::copy(GuiPaths::kSuiteTheme, installedTheme(), fs::copy_options::recursive);

    changeWithBackup(GuiPaths::kFlyDmConfig, kGreeterSection, kGreeterKeys,
                     {std::string(GuiPaths::kFlyDmThemes) + GuiPaths::kSuiteThemeName, "true", "true",
                      GuiPaths::kSuiteThemeName});
    changeWithBackup(GuiPaths::kFlyWmThemerc, kThemercSection, kThemercKeys,
                     {std::string(kLockScreenPath), "false"});
}

void FlyConfigModifier::runUnconfigure()
{
    fs::remove_all(installedTheme());
    restoreFromBackup(GuiPaths::kFlyDmConfig, kGreeterSection, kGreeterKeys);
    restoreFromBackup(GuiPaths::kFlyWmThemerc, kThemercSection, kThemercKeys);
}

} // namespace Kestrix
