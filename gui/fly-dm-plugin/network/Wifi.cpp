/*
 * Lists the device's Wi-Fi connections from names kept under mutex_, which update() refreshes over
 * D-Bus. markConnecting() sets the wished name and the Connecting state ahead of NetworkManager;
 * the next update() compares them with what it finds, so it can tell a failed activation, which
 * networks() then marks in its records.
 */
#include "fly-dm-plugin/network/Wifi.h"

#include <QVariantMap>

#include "fly-dm-plugin/network/DBusValues.h"
#include "fly-dm-plugin/network/NetworkManagerNames.h"
#include "fly-dm-plugin/network/SystemBus.h"

namespace Utils::Network {

Wifi::Wifi(const QString& path)
    : Device(path), wirelessInterface_(Names::kService, path, Names::kWirelessInterface, connectedSystemBus())
{
}

void Wifi::markConnecting(const QString& name)
{
    std::lock_guard lock(mutex_);
    failedConnection_.clear();
    activeConnection_ = name;
    deviceState_ = State::Connecting;
}

bool Wifi::hasConnection(const QString& name)
{
    std::lock_guard lock(mutex_);
    return connections_.contains(name, Qt::CaseSensitive);
}

ConnectionList Wifi::networks()
{
    std::lock_guard lock(mutex_);
    ConnectionList records;
    // After a failed refresh, or while the device is unavailable, nothing is listed, though the
    // names stay stored.
    if (updateFailed_ || deviceState_ == State::Unavailable) {
        return records;
    }
    for (const QString& name : connections_) {
        // While the active connection is Connecting, the others still read Disconnected.
        const int state = name == activeConnection_ ? recordState(deviceState_) : Primitives::Network::Disconnected;
        records.append(Primitives::Network{name, Primitives::Network::Wireless, state, name == failedConnection_});
    }
    return records;
}

bool Wifi::update()
{
    // The scan keeps the list of reachable networks fresh; NetworkManager
    // refuses it at times, which changes nothing here.
    wirelessInterface_.call(QStringLiteral("RequestScan"), QVariant::fromValue(QVariantMap()));
    // Kept before the refresh replaces them: the failure test below needs both the old and the new
    // values.
    const QString rememberedName = activeConnection_;
    const State rememberedState = deviceState_;
    bool changed = Device::update();
    const QStringList names = availableConnections();
    if (names != connections_) {
        connections_ = names;
        changed = true;
    }
    const QString active = activeConnectionId();
    if (active != activeConnection_) {
        activeConnection_ = active;
        changed = true;
    }
    // For example, "Home" Connecting before and Disconnected after marks "Home" as failed; so does
    // another name turning up as the active one. The last condition keeps a name already marked
    // from counting as a change again.
    const bool activationFailed = rememberedState == State::Connecting && !rememberedName.isEmpty() &&
                                  (activeConnection_ != rememberedName || deviceState_ == State::Disconnected ||
                                   deviceState_ == State::Disconnecting) &&
                                  failedConnection_ != rememberedName;
    if (activationFailed) {
        failedConnection_ = rememberedName;
        changed = true;
    }
    return changed;
}

QString Wifi::activeConnectionId()
{
    const QString path = objectPath(deviceInterface_.property("ActiveConnection"));
    const QDBusConnection bus = connectedSystemBus();
    // NetworkManager names "no active connection" with the root path.
    if (path.isEmpty() || path == QLatin1String("/")) {
        return {};
    }
    QDBusInterface active(Names::kService, path, Names::kActiveConnectionInterface, bus);
    return active.property("Id").toString();
}

} // namespace Utils::Network
