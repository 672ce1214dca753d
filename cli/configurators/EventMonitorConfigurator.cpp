#include "EventMonitorConfigurator.h"

#include <filesystem>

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

void EventMonitorConfigurator::runConfigure()
{
    Utils::writeFile(kEventMonitorAutostart, details::eventMonitorAutostartEntry());
}

void EventMonitorConfigurator::runUnconfigure()
{
    std::filesystem::remove(kEventMonitorAutostart);
}

std::unique_ptr<Configurator> makeEventMonitorConfigurator()
{
    return std::make_unique<EventMonitorConfigurator>();
}

} // namespace Kestrix
