#include "EventMonitorConfigurator.h"

#include <filesystem>

#include "SavedOriginal.h"
#include "utils/Files.h"

namespace Kestrix {

namespace details {

// No desktop condition: every XDG session starts it; NoDisplay keeps it out
// of the menus.
std::string eventMonitorAutostartEntry()
{
    return "[Desktop Entry]\n"
           "Name=Kestrix event monitor\n"
           "Exec=/opt/belmoco/kestrix/app/kestrix_event-monitor\n"
           "Type=Application\n"
           "NoDisplay=true\n";
}

} // namespace details

namespace {

namespace fs = std::filesystem;

// The sessions' users read the entry: its modes must not follow root's
// file-creation mask, or no session would start the monitor.
constexpr fs::perms kEntryMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::others_read;
constexpr fs::perms kDirectoryMode = kEntryMode | fs::perms::owner_exec | fs::perms::group_exec |
                                     fs::perms::others_exec;

// Directories that exist already keep their modes; those made here are
// marked, so that unconfigure removes them again.
void createDirectoriesReadableByAll(const fs::path& directory)
{
    if (directory.empty() || fs::exists(directory)) {
        return;
    }
    createDirectoriesReadableByAll(directory.parent_path());
    saveOriginal(directory);
    fs::create_directory(directory);
    fs::permissions(directory, kDirectoryMode, fs::perm_options::replace);
}

} // namespace

void EventMonitorConfigurator::runConfigure()
{
    const fs::path entry(kEventMonitorAutostart);
    createDirectoriesReadableByAll(entry.parent_path());
    Utils::writeFile(entry, details::eventMonitorAutostartEntry());
    fs::permissions(entry, kEntryMode, fs::perm_options::replace);
}

void EventMonitorConfigurator::runUnconfigure()
{
    std::filesystem::remove(kEventMonitorAutostart);
    // Innermost first: a parent goes only once it is empty.
    for (fs::path directory = fs::path(kEventMonitorAutostart).parent_path(); directory != directory.root_path();
         directory = directory.parent_path()) {
        removeIfCreated(directory);
    }
}

std::unique_ptr<Configurator> makeEventMonitorConfigurator()
{
    return std::make_unique<EventMonitorConfigurator>();
}

} // namespace Kestrix
