// One NetworkManager device as the monitor keeps it: its state and, in the
// two kinds, its connections, refreshed from the bus by the polling thread
// and read by the GUI thread, each under the device's own lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>

#include <QDBusInterface>
#include <QString>
#include <QStringList>

#include "primitives/records/Network.h"

namespace Utils::Network {

using ConnectionList = Primitives::ConnectionList;

class Device {
public:
    enum class State : std::int32_t {
        Unavailable = 0,
        Connected = 1,
        Disconnected = 2,
        Connecting = 3,
        // Only a switch request sets it; it lasts until NetworkManager
        // reports a state of its own.
        Disconnecting = 4,
    };

    // Throws when the system bus is not connected.
    explicit Device(const QString& path);
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // A switch request for that connection, shown until the next refresh
    // reads what NetworkManager made of it.
    virtual void markConnecting(const QString& name) = 0;
    virtual bool hasConnection(const QString& name) = 0;
    // The panel's records of this device; none while its update fails.
    virtual ConnectionList networks() = 0;

    void markDisconnecting();
    State state();

    // Runs update under the lock; true when something visible changed,
    // counting the start and the end of a run of failing updates once each.
    bool refresh();

protected:
    // Run under the lock that refresh holds; the kinds read their own
    // properties after this one.
    virtual bool update();

    std::optional<State> readState();
    // The names ("id") of the available connections, in NetworkManager's
    // order; connections whose settings cannot be had are left out, and one
    // whose settings have an odd shape is logged, once, and skipped: it
    // never hides the device and its other connections.
    QStringList availableConnections();

    // The record state of the panel for a device state.
    static int recordState(State state);

    QDBusInterface deviceInterface_;
    State deviceState_ = State::Disconnected;
    std::mutex mutex_;
    bool updateFailed_ = false;
    std::set<QString> oddConnectionsReported_;
};

} // namespace Utils::Network
