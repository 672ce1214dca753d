// The data behind the greeter's network panel: NetworkManager's Ethernet
// and Wi-Fi devices, refreshed about once a second on a thread of its own,
// and after each cycle that changed anything the whole list of connections
// with the Wi-Fi state, published on the thread that owns the monitor.
// Switching goes through nmcli; polkit decides what the panel offers.
//
// Locks: tableMutex_ guards the structure of the device table and is taken
// before any device's own lock, never after it. Only the polling thread
// changes the table, so it walks the table for the refreshes unlocked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <QDBusInterface>
#include <QObject>
#include <QString>

#include "fly-dm-plugin/network/Device.h"
#include "primitives/records/Network.h"

namespace Utils::Network {

class Monitor : public QObject {
    Q_OBJECT

public:
    // Never throws; when the system bus or NetworkManager is missing, the
    // reason is logged and the monitor stays unavailable.
    explicit Monitor(QObject* parent = nullptr);
    ~Monitor() override;

    bool isAvailable() const { return networkManager_ != nullptr; }

    // Starts the polling; only on an available monitor, once.
    void start();
    // Waits for the cycle in progress; the sleep after it ends at once.
    void stop();

    // Marks the first device (by interface name) that knows the connection
    // as connecting or disconnecting, has nmcli bring it up or down, and
    // publishes the list at once.
    void toggleConnection(const QString& name, bool up);
    // The list changes only when the polling sees the radio's new state.
    void toggleWiFi(bool on);

    bool canControlNetwork() const;
    bool canToggleWiFi() const;

signals:
    // From the polling thread, after a cycle that changed something.
    void networkListContainsChanges();
    // The complete list; receivers run while the table is locked and must
    // reach the monitor back only through queued connections.
    void networkListIsUpdated(const Primitives::ConnectionList&, Primitives::WiFiState);

private:
    void publishNetworkList();
    void pollDevices() noexcept;
    bool updateDevices();
    // The table as NetworkManager lists it now; true when it changed.
    bool replaceDevices();
    void dropDevices();
    void sleepBetweenCycles();

    std::thread pollThread_;
    std::atomic<bool> stopRequested_{false};
    std::mutex tableMutex_;
    // Keyed by interface name, in QString's order.
    std::map<QString, std::unique_ptr<Device>> devices_;
    std::unique_ptr<QDBusInterface> networkManager_;
    std::mutex sleepMutex_;
    std::condition_variable sleepEnd_;
};

} // namespace Utils::Network
