/*
 * Hands out Qt's shared system bus connection, and throws rather than return one that is not
 * connected.
 */
#include "fly-dm-plugin/network/SystemBus.h"

#include "core/KestrixException.h"

namespace Utils::Network {

QDBusConnection connectedSystemBus()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        throw Kestrix::KestrixException("D-Bus system bus is not connected");
    }
    return bus;
}

} // namespace Utils::Network
