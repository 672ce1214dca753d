/*
 * Picks a screen saver for the desktop and builds the object that drives it. chooseScreenSaver()
 * walks a fixed table and looks for each name as a substring of the lowered desktop text, and
 * makeScreenSaver() turns the resulting choice into an object.
 */
#include "ScreenSaverChoice.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "CommonScreenSaver.h"
#include "KdeScreenSaver.h"
#include "utils/Environment.h"

namespace Kestrix {

namespace {

struct DesktopRow {
    const char* name;
    ScreenSaverKind kind;
    const char* command;
};

// Names must be in lower case to match the lowered text. Order matters when a value holds several
// of them, as the first usable row wins.
constexpr std::array<DesktopRow, 5> kDesktops{{
    {"x-cinnamon", ScreenSaverKind::Command, "cinnamon-screensaver-command"},
    {"mate", ScreenSaverKind::Command, "mate-screensaver-command"},
    {"gnome", ScreenSaverKind::Command, "gnome-screensaver-command"},
    {"xfce", ScreenSaverKind::Command, "xfce4-screensaver-command"},
    {"kde", ScreenSaverKind::Kde, ""},
}};

std::string asciiLower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        // Bytes from 0x80 up are left alone, so UTF-8 text is not altered by the locale; the
        // unsigned type keeps the argument in the range tolower() accepts.
        return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    });
    return text;
}

} // namespace

bool isProgramOnPath(const std::string& name)
{
    std::istringstream directories(Utils::getEnv("PATH"));
    for (std::string directory; std::getline(directories, directory, ':');) {
        if (directory.empty()) {
            continue;
        }
        const std::filesystem::path candidate = std::filesystem::path(directory) / name;
        std::error_code error;
        // The file test keeps out directories, for which X_OK means only that they may be
        // searched.
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

ScreenSaverChoice chooseScreenSaver(const std::string& currentDesktop,
                                    const std::function<bool(const std::string&)>& programExists)
{
    const std::string desktop = asciiLower(currentDesktop);
    ScreenSaverChoice choice;
    for (const DesktopRow& row : kDesktops) {
        if (desktop.find(row.name) == std::string::npos) {
            continue;
        }
        // "ubuntu:GNOME" matches the "gnome" row; without gnome-screensaver-command the search
        // goes on, and the kind stays None as no later row matches.
        if (row.kind == ScreenSaverKind::Command && !programExists(row.command)) {
            continue;
        }
        choice.kind = row.kind;
        choice.command = row.command;
        break;
    }
    // Worked out apart from the table, so it is set even when no row matched.
    choice.withoutDisplayManagerLock = desktop.find("fly") != std::string::npos;
    return choice;
}

std::unique_ptr<ScreenSaver> makeScreenSaver(const ScreenSaverChoice& choice)
{
    switch (choice.kind) {
    case ScreenSaverKind::Command:
        return std::make_unique<CommonScreenSaver>(choice.command);
    case ScreenSaverKind::Kde:
        return std::make_unique<KdeScreenSaver>();
    case ScreenSaverKind::None:
        break;
    }
    return nullptr;
}

} // namespace Kestrix
