/*
 * Polls NetworkManager on a thread of its own, keeps a table of wired and wireless devices by
 * interface name, and publishes their connections. The polling thread alone adds and removes
 * devices while it runs, under the table lock, and refreshes them under their own locks; a queued
 * signal then has the list published on the monitor's thread. Switch requests take the other way:
 * they mark the device at once and leave the work to nmcli, and polling later reads the outcome.
 */
#include "fly-dm-plugin/network/Monitor.h"

#include <chrono>
#include <string>
#include <vector>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaType>

#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "core/Logger.h"
#include "fly-dm-plugin/network/DBusValues.h"
#include "fly-dm-plugin/network/Ethernet.h"
#include "fly-dm-plugin/network/NetworkManagerNames.h"
#include "fly-dm-plugin/network/NmcliRequest.h"
#include "fly-dm-plugin/network/PolkitPermission.h"
#include "fly-dm-plugin/network/SystemBus.h"
#include "fly-dm-plugin/network/Wifi.h"

namespace Utils::Network {

namespace {

constexpr const char* kNetworkControlAction = "org.freedesktop.NetworkManager.network-control";
constexpr const char* kWifiSwitchAction = "org.freedesktop.NetworkManager.enable-disable-wifi";
// A pause between cycles, not a period: the time the bus calls take comes on top.
constexpr std::chrono::seconds kCyclePause(1);

// Qt can carry an argument through a queued connection only when its type is registered.
void registerMetaTypes()
{
    qRegisterMetaType<Primitives::ConnectionList>("Primitives::ConnectionList");
    qRegisterMetaType<Primitives::WiFiState>("Primitives::WiFiState");
}

QList<QDBusObjectPath> devicePaths(QDBusInterface& networkManager)
{
    const QDBusMessage reply = networkManager.call(QStringLiteral("GetDevices"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        throw Kestrix::KestrixException("GetDevices wrong call result");
    }
    const QVariant devices = reply.arguments().constFirst();
    // Checked here because objectPathList would turn a value of the wrong shape into an empty
    // list, which would read as a machine without devices.
    if (devices.userType() != qMetaTypeId<QDBusArgument>() ||
        devices.value<QDBusArgument>().currentSignature() != QLatin1String("ao")) {
        throw Kestrix::KestrixException("GetDevices wrong result type");
    }
    return objectPathList(devices);
}

int deviceType(const QString& path, const QDBusConnection& bus)
{
    QDBusInterface device(Names::kService, path, Names::kDeviceInterface, bus);
    return device.property("DeviceType").toInt();
}

enum class PlanAction { Keep, Remove, Add };

struct PlanEntry {
    PlanAction action = PlanAction::Remove;
    QString path;
};

} // namespace

// A failure is logged and leaves networkManager_ null instead of leaving the constructor. The
// member is set only after the interface has proved valid.
Monitor::Monitor(QObject* parent) : QObject(parent)
{
    try {
        registerMetaTypes();
        const QDBusConnection bus = connectedSystemBus();
        auto networkManager =
            std::make_unique<QDBusInterface>(Names::kService, Names::kManagerPath, Names::kManagerInterface, bus);
        if (!networkManager->isValid()) {
            throw Kestrix::KestrixException("NetworkManager is not available");
        }
        networkManager_ = std::move(networkManager);
        // Queued, because the signal is emitted on the polling thread while the publishing belongs
        // to the monitor's own.
        connect(this, &Monitor::networkListContainsChanges, this, &Monitor::publishNetworkList, Qt::QueuedConnection);
    } catch (const std::exception& error) {
        networkManager_.reset();
        Kestrix::logger().logError(error.what());
    }
}

Monitor::~Monitor()
{
    // The thread must be joined first: it uses the interface and the table that are released next.
    stop();
    networkManager_.reset();
    devices_.clear();
}

void Monitor::start()
{
    // A joinable thread means polling was already started; assigning a new thread over it would
    // terminate the program.
    if (!isAvailable() || pollThread_.joinable()) {
        return;
    }
    try {
        pollThread_ = std::thread(&Monitor::pollDevices, this);
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Can't start the network monitor", ": "));
    }
}

void Monitor::stop()
{
    {
        // The flag is set under the sleeper's mutex, so it cannot fall between the sleeper's check
        // and its wait. Otherwise the wake-up could be missed and the join would last out the
        // pause.
        const std::lock_guard lock(sleepMutex_);
        stopRequested_.store(true, std::memory_order_release);
    }
    sleepEnd_.notify_all();
    if (pollThread_.joinable()) {
        pollThread_.join();
    }
}

// An exception leaving a thread's function ends the program, so each cycle catches its own and the
// loop goes on.
void Monitor::pollDevices() noexcept
{
    while (!stopRequested_.load(std::memory_order_acquire)) {
        try {
            if (updateDevices()) {
                emit networkListContainsChanges();
            }
        } catch (...) {
            Kestrix::logger().logError(Kestrix::appendExceptionText("Error in network monitor", ": "));
        }
        // Outside the try block, so a failing cycle pauses too and does not spin.
        sleepBetweenCycles();
    }
}

void Monitor::sleepBetweenCycles()
{
    std::unique_lock lock(sleepMutex_);
    // Wakes early only for stop; a spurious wake sleeps on to the deadline.
    sleepEnd_.wait_for(lock, kCyclePause, [this] { return stopRequested_.load(std::memory_order_acquire); });
}

// One cycle: the table is matched to NetworkManager's devices, then each device is refreshed. The
// refresh runs without the table lock, so its slow bus calls do not block a reader of the table as
// a whole, only one that needs the same device.
bool Monitor::updateDevices()
{
    try {
        bool changed = replaceDevices();
        for (const auto& [name, device] : devices_) {
            // The refresh stands on the left so that it runs even when a change is already known;
            // the other way round, later devices would be skipped.
            changed = device->refresh() || changed;
        }
        return changed;
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Error in network monitor", ": "));
        dropDevices();
        // Reported as a change, so that the emptied list reaches the panel.
        return true;
    }
}

// Compares the table with the reported devices by interface name, then applies the difference.
// With eth0 and wlan0 in the table and eth0 and eth1 reported, eth0 is kept, wlan0 removed and
// eth1 added, and the result is true.
bool Monitor::replaceDevices()
{
    const QDBusConnection bus = connectedSystemBus();
    const QList<QDBusObjectPath> paths = devicePaths(*networkManager_);
    // Only this thread changes the table, so its keys may be read unlocked.
    std::map<QString, PlanEntry> plan;
    for (const auto& [name, device] : devices_) {
        // Each known device is marked for removal until the loop below finds it reported again.
        plan[name] = PlanEntry{PlanAction::Remove, {}};
    }
    for (const QDBusObjectPath& path : paths) {
        QDBusInterface device(Names::kService, path.path(), Names::kDeviceInterface, bus);
        const int type = device.property("DeviceType").toInt();
        if (type != Names::kEthernetType && type != Names::kWifiType) {
            continue;
        }
        const QString name = device.property("Interface").toString();
        plan[name] = PlanEntry{devices_.count(name) != 0 ? PlanAction::Keep : PlanAction::Add, path.path()};
    }

    bool changed = false;
    // Taken only to apply the plan; the queries that build it run unlocked.
    const std::lock_guard lock(tableMutex_);
    for (const auto& [name, entry] : plan) {
        switch (entry.action) {
        case PlanAction::Keep:
            // The existing object stays, and with it the state and failure flags gathered so far.
            break;
        case PlanAction::Remove:
            devices_.erase(name);
            changed = true;
            break;
        case PlanAction::Add:
            if (deviceType(entry.path, bus) == Names::kWifiType) {
                devices_[name] = std::make_unique<Wifi>(entry.path);
            } else {
                devices_[name] = std::make_unique<Ethernet>(entry.path);
            }
            changed = true;
            break;
        }
    }
    return changed;
}

void Monitor::dropDevices()
{
    const std::lock_guard lock(tableMutex_);
    devices_.clear();
}

// Gathers the records of the whole table and the state of the Wi-Fi switch. With a wired device
// and an unavailable wireless one, the wired records are published with Off; without a wireless
// device the state stays NoDevice.
void Monitor::publishNetworkList()
{
    try {
        const std::lock_guard lock(tableMutex_);
        Primitives::ConnectionList networks;
        Primitives::WiFiState wifiState = Primitives::NoDevice;
        for (const auto& [name, device] : devices_) {
            if (dynamic_cast<const Wifi*>(device.get()) != nullptr) {
                if (device->state() == Device::State::Unavailable) {
                    wifiState = Primitives::Off;
                    continue;
                }
                wifiState = Primitives::On;
            }
            networks.append(device->networks());
        }
        // Emitted with the table lock held, so a receiver must not call toggleConnection directly:
        // it would wait for the same mutex. Receivers that need to call back do so through a
        // queued connection.
        emit networkListIsUpdated(networks, wifiState);
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Error in network monitor", ": "));
    }
}

// Marks the device that has the connection, starts nmcli without waiting for its outcome, and
// publishes at once, so the panel shows the transition before the next polling cycle. A name that
// no device has still goes to nmcli.
void Monitor::toggleConnection(const QString& name, bool up)
{
    // Reached through a queued connection: nothing may leave it.
    try {
        {
            const std::lock_guard lock(tableMutex_);
            for (const auto& [interfaceName, device] : devices_) {
                if (device->hasConnection(name)) {
                    if (up) {
                        device->markConnecting(name);
                    } else {
                        device->markDisconnecting();
                    }
                    break;
                }
            }
        }
        // After the selector "id" nmcli takes the word as a profile's name
        // even when it reads like one of its own words or like a UUID.
        runNmcliDetached({"connection", up ? "up" : "down", "id", name.toStdString()});
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Error in network monitor", ": "));
    }
    // Runs after the inner block has released the table lock, which publishing takes itself.
    publishNetworkList();
}

// Marks no device: the panel follows once polling sees the wireless device's state change.
void Monitor::toggleWiFi(bool on)
{
    try {
        runNmcliDetached({"radio", "wifi", on ? "on" : "off"});
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Error in network monitor", ": "));
    }
}

bool Monitor::canControlNetwork() const
{
    // Availability is tested first, so polkit is not asked when there is no NetworkManager to
    // control.
    return isAvailable() && isPolkitActionAllowed(kNetworkControlAction);
}

bool Monitor::canToggleWiFi() const
{
    return isAvailable() && isPolkitActionAllowed(kWifiSwitchAction);
}

} // namespace Utils::Network
