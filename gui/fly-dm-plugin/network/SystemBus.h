// The system bus connection that every NetworkManager proxy is made on.
#pragma once

#include <QDBusConnection>

namespace Utils::Network {

// Throws "D-Bus system bus is not connected" when there is none.
QDBusConnection connectedSystemBus();

} // namespace Utils::Network
