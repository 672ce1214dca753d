// A wireless device: one record per available connection, the active one
// carrying the device's state, and the connection whose last activation
// failed marked until the next switch request on this device.
#pragma once

#include <QDBusInterface>

#include "fly-dm-plugin/network/Device.h"

namespace Utils::Network {

class Wifi final : public Device {
public:
    // Throws when the system bus is not connected.
    explicit Wifi(const QString& path);

    void markConnecting(const QString& name) override;
    bool hasConnection(const QString& name) override;
    ConnectionList networks() override;

private:
    bool update() override;
    QString activeConnectionId();

    QDBusInterface wirelessInterface_;
    QStringList connections_;
    // The active connection, or the one being switched to.
    QString activeConnection_;
    QString failedConnection_;
};

} // namespace Utils::Network
