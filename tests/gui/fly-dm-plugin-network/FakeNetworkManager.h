// The fake NetworkManager (fake-networkmanager/) run for one test, and the
// hosts it plays: whatever setHost writes is what its next GetDevices and
// the calls after it see.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Program.h"
#include "TempDir.h"

namespace KestrixTest {

struct FakeConnection {
    std::string id;
    // "" answers GetSettings, "error" refuses it, "wrongType" answers a text.
    std::string settings;
};

struct FakeDevice {
    std::string interfaceName;
    int type = 1;
    int state = 100;
    std::vector<FakeConnection> connections;
    // Id of the active connection; empty for none.
    std::string active;
};

struct FakeHost {
    // "answer", "error" or "wrongType".
    std::string getDevices = "answer";
    int delayMs = 0;
    std::vector<FakeDevice> devices;
};

// NetworkManager's device types beside the two the panel lists.
inline constexpr int kEthernet = 1;
inline constexpr int kWifi = 2;
inline constexpr int kBridge = 13;

class FakeNetworkManager {
public:
    // On the bus whose address DBUS_SYSTEM_BUS_ADDRESS holds.
    explicit FakeNetworkManager(const FakeHost& host);
    // Ends the fake, and waits until the bus has let its name go: the next
    // test's monitor must not find NetworkManager there still.
    ~FakeNetworkManager();
    FakeNetworkManager(const FakeNetworkManager&) = delete;
    FakeNetworkManager& operator=(const FakeNetworkManager&) = delete;

    void setHost(const FakeHost& host) const;
    // How many lines of the call record are exactly this text.
    std::size_t calls(const std::string& line) const;

private:
    TempDir directory_;
    std::optional<Program> process_;
};

} // namespace KestrixTest
