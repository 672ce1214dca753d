// The XDG autostart entry that starts the event monitor in every graphical
// session of the host.
#pragma once

#include <memory>
#include <string>

#include "Configurator.h"

namespace Kestrix {

inline constexpr const char* kEventMonitorAutostart = "/etc/xdg/autostart/kestrix_event-monitor.desktop";

class EventMonitorConfigurator : public Configurator {
public:
    EventMonitorConfigurator() noexcept : Configurator("EventMonitor") {}

    void runConfigure() override;
    // A missing entry is no error; the directory stays.
    void runUnconfigure() override;
};

std::unique_ptr<Configurator> makeEventMonitorConfigurator();

namespace details {
std::string eventMonitorAutostartEntry();
} // namespace details

} // namespace Kestrix
