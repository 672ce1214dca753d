/*
 * Presents a wired device as at most one record. The polling thread's update sets the name, state
 * and failure flag, which the other methods read or preset under the lock; update itself takes
 * none, since refresh already holds it.
 */
#include "fly-dm-plugin/network/Ethernet.h"

namespace Utils::Network {

void Ethernet::markConnecting(const QString&)
{
    std::lock_guard lock(mutex_);
    deviceState_ = State::Connecting;
    connectFailed_ = false;
}

bool Ethernet::hasConnection(const QString& name)
{
    std::lock_guard lock(mutex_);
    return !connectionName_.isEmpty() && connectionName_ == name;
}

ConnectionList Ethernet::networks()
{
    std::lock_guard lock(mutex_);
    if (updateFailed_ || connectionName_.isEmpty()) {
        return {};
    }
    return {
        Primitives::Network{connectionName_, Primitives::Network::Wired, recordState(deviceState_), connectFailed_}};
}

bool Ethernet::update()
{
    // Saved before the base class overwrites it, because a failure shows only in the step between
    // two states: Connecting followed by Disconnected sets the flag, and the next cycle, starting
    // from Disconnected, clears it again.
    const State before = deviceState_;
    bool changed = Device::update();
    const QStringList names = availableConnections();
    const QString name = names.isEmpty() ? QString() : names.constFirst();
    if (name != connectionName_) {
        connectionName_ = name;
        changed = true;
    }
    const bool failed =
        before == State::Connecting && (deviceState_ == State::Disconnected || deviceState_ == State::Disconnecting);
    if (failed != connectFailed_) {
        connectFailed_ = failed;
        changed = true;
    }
    return changed;
}

} // namespace Utils::Network
