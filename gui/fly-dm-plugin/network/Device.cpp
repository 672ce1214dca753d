/*
 * Tracks one device's state and reads its connection names over the bus. The polling thread enters
 * through refresh, which takes the lock and runs the virtual update; the other public calls take
 * the same lock. The mutex is not recursive, so code run from update must use the fields directly
 * and not call state or markDisconnecting.
 */
#include "fly-dm-plugin/network/Device.h"

#include <utility>

#include <QDBusMessage>
#include <QDBusObjectPath>

#include "core/CurrentException.h"
#include "core/Logger.h"
#include "fly-dm-plugin/network/DBusValues.h"
#include "fly-dm-plugin/network/NetworkManagerNames.h"
#include "fly-dm-plugin/network/SystemBus.h"

namespace Utils::Network {

namespace {

// NetworkManager's device states that the panel tells apart; the others
// (unknown, unmanaged, the steps of taking a connection down or failing)
// leave the device's state as it was.
std::optional<Device::State> fromNetworkManager(int state)
{
    switch (state) {
    case 20:
        return Device::State::Unavailable;
    case 30:
        return Device::State::Disconnected;
    case 40:
    case 50:
    case 70:
        return Device::State::Connecting;
    case 100:
        return Device::State::Connected;
    default:
        return std::nullopt;
    }
}

} // namespace

Device::Device(const QString& path)
    : deviceInterface_(Names::kService, path, Names::kDeviceInterface, connectedSystemBus())
{
}

void Device::markDisconnecting()
{
    std::lock_guard lock(mutex_);
    deviceState_ = State::Disconnecting;
}

Device::State Device::state()
{
    std::lock_guard lock(mutex_);
    return deviceState_;
}

bool Device::refresh()
{
    std::lock_guard lock(mutex_);
    try {
        const bool changed = update();
        // The flag is cleared whether or not update saw a change, so the first good cycle after a
        // failure counts as visible: the records hidden during the failure come back.
        return std::exchange(updateFailed_, false) || changed;
    } catch (...) {
        // True only for the first failure in a row. The cycles good, failed, failed, good report
        // the second and the fourth, even if the device itself never changed.
        return !std::exchange(updateFailed_, true);
    }
}

bool Device::update()
{
    const std::optional<State> state = readState();
    // A state the panel does not tell apart keeps the old one, so a Connecting or Disconnecting
    // set by a switch request survives until a known state is read.
    if (!state || *state == deviceState_) {
        return false;
    }
    deviceState_ = *state;
    return true;
}

std::optional<Device::State> Device::readState()
{
    // An unreadable property is an invalid value, which reads as 0.
    return fromNetworkManager(deviceInterface_.property("State").toInt());
}

QStringList Device::availableConnections()
{
    QStringList names;
    for (const QDBusObjectPath& path : objectPathList(deviceInterface_.property("AvailableConnections"))) {
        // Each connection costs a blocking call of its own, made while refresh holds the device's
        // lock.
        QDBusInterface settings(Names::kService, path.path(), Names::kSettingsConnectionInterface,
                                connectedSystemBus());
        const QDBusMessage reply = settings.call(QStringLiteral("GetSettings"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            continue;
        }
        QString name;
        try {
            name = connectionId(reply.arguments().constFirst());
        } catch (...) {
            // The insertion succeeds only for a path not seen before; without this test the same
            // message would be logged again in each polling cycle.
            if (oddConnectionsReported_.insert(path.path()).second) {
                Kestrix::logger().logError(Kestrix::appendExceptionText(
                    "Skipping the connection " + path.path().toStdString(), ": "));
            }
            continue;
        }
        if (!name.isEmpty()) {
            names.append(name);
        }
    }
    return names;
}

int Device::recordState(State state)
{
    // Unavailable and Disconnected look the same in a record; a value outside the enumeration ends
    // as UnknownState.
    switch (state) {
    case State::Unavailable:
    case State::Disconnected:
        return Primitives::Network::Disconnected;
    case State::Connected:
        return Primitives::Network::Connected;
    case State::Connecting:
        return Primitives::Network::Connecting;
    case State::Disconnecting:
        return Primitives::Network::Disconnecting;
    }
    return Primitives::Network::UnknownState;
}

} // namespace Utils::Network
