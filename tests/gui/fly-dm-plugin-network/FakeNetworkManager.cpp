/*
 * Runs a separate fake NetworkManager process and talks to it through files in a temporary
 * directory. The host description goes in as host.json, a file named ready says that the process
 * is up, and calls holds the record that the tests count. The description is written before the
 * process starts, so there is a host to play from the first call on.
 */
#include "FakeNetworkManager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <nlohmann/json.hpp>

namespace KestrixTest {

namespace {

nlohmann::json toJson(const FakeHost& host)
{
    // Made an array explicitly, so that a host without devices gives [] where a default json value
    // would give null.
    nlohmann::json devices = nlohmann::json::array();
    for (const FakeDevice& device : host.devices) {
        nlohmann::json connections = nlohmann::json::array();
        for (const FakeConnection& connection : device.connections) {
            connections.push_back({{"id", connection.id}, {"settings", connection.settings}});
        }
        devices.push_back({{"interface", device.interfaceName},
                           {"type", device.type},
                           {"state", device.state},
                           {"connections", connections},
                           {"active", device.active}});
    }
    return {{"getDevices", host.getDevices}, {"delayMs", host.delayMs}, {"devices", devices}};
}

} // namespace

FakeNetworkManager::FakeNetworkManager(const FakeHost& host)
{
    setHost(host);
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address == nullptr) {
        throw std::runtime_error("no private system bus for the fake NetworkManager");
    }
    process_.emplace(std::vector<std::string>{KESTRIX_FAKE_NETWORKMANAGER, address, directory_.path().string()});
    // Waiting also ends when the process dies, so a failed start is reported at once. The second
    // check of running() tells the two outcomes apart.
    if (!eventually([this] { return std::filesystem::exists(directory_ / "ready") || !process_->running(); }) ||
        !process_->running()) {
        throw std::runtime_error("the fake NetworkManager did not start: " + process_->errors());
    }
}

FakeNetworkManager::~FakeNetworkManager()
{
    process_.reset();
    // The bus drops the name only once it has read the end of the fake's
    // connection, which a loaded machine leaves for later.
    (void)eventually([] {
        const QDBusConnectionInterface* bus = QDBusConnection::systemBus().interface();
        // A failed query yields false from value() and ends the wait, as does a missing bus.
        return bus == nullptr || !bus->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager")).value();
    });
}

void FakeNetworkManager::setHost(const FakeHost& host) const
{
    // Whole or not at all: the fake may read it at any moment.
    const std::filesystem::path draft = directory_ / "host.json.draft";
    // The temporary stream is closed at the end of this statement, so the text is complete before
    // the rename.
    std::ofstream(draft) << toJson(host).dump();
    std::filesystem::rename(draft, directory_ / "host.json");
}

std::size_t FakeNetworkManager::calls(const std::string& line) const
{
    // With no record file yet, the loop reads nothing and the count is 0.
    std::ifstream in(directory_ / "calls");
    std::size_t count = 0;
    for (std::string read; std::getline(in, read);) {
        count += read == line ? 1 : 0;
    }
    return count;
}

} // namespace KestrixTest
