// What one cycle publishes for a host: which devices and connections become
// records, with which states, and the Wi-Fi state.
#include <string>
#include <vector>

#include "MonitorFixture.h"

using namespace KestrixTest;
using Primitives::Network;

namespace {

// One host and what its first publication must hold. The order of expected matters, because the
// lists are compared as sequences.
struct HostCase {
    std::string name;
    std::vector<FakeDevice> devices;
    std::vector<Network> expected;
    Primitives::WiFiState wifiState;
};

// The empty settings text makes the fake answer GetSettings for this connection normally.
FakeConnection named(const std::string& id)
{
    return FakeConnection{id, ""};
}

// The active id stays empty even for a connected device: a wired record is expected to take its
// state from the device alone. With state 100 and no active id, "Wired 1" is still expected as
// Connected.
FakeDevice ethernet(const std::string& interfaceName, int state, std::vector<FakeConnection> connections)
{
    return FakeDevice{interfaceName, kEthernet, state, std::move(connections), ""};
}

// Here the active id matters, since it picks the one connection that gets the device's state. With
// state 100 and "Home" active, Home is expected as Connected and Cafe as Disconnected.
FakeDevice wifi(const std::string& interfaceName, int state, std::vector<FakeConnection> connections,
                const std::string& active)
{
    return FakeDevice{interfaceName, kWifi, state, std::move(connections), active};
}

const Network::Type kWired = Network::Wired;
const Network::Type kWireless = Network::Wireless;

std::vector<HostCase> hostCases()
{
    // Where order counts, the devices are listed out of name order on purpose. In
    // LastWifiDeviceDecidesOff the fake lists wlan1 before wlan0, yet by name wlan1 comes last, so
    // its state 20 gives Off while Home on wlan0 still gets its record. In EveryDeviceState the
    // names e020 to e100 and then u000 to u120 already sort in the order of the expected records,
    // so each state can be matched to its row.
    return {
        {"EthernetNamedAfterItsFirstConnection",
         {ethernet("eth0", 100, {named("Wired 1"), named("Wired 2")})},
         {record("Wired 1", kWired, Network::Connected)},
         Primitives::NoDevice},
        {"EthernetWithoutConnectionHasNoRecord", {ethernet("eth0", 30, {})}, {}, Primitives::NoDevice},
        {"WifiRadioOffHasNoRecords",
         {ethernet("eth0", 100, {named("Wired")}), wifi("wlan0", 20, {named("Home")}, "")},
         {record("Wired", kWired, Network::Connected)},
         Primitives::Off},
        {"WifiConnectionsTheActiveOneWithTheDeviceState",
         {wifi("wlan0", 100, {named("Cafe"), named("Home")}, "Home")},
         {record("Cafe", kWireless, Network::Disconnected), record("Home", kWireless, Network::Connected)},
         Primitives::On},
        {"OtherDeviceTypesNeverListed",
         {FakeDevice{"br0", kBridge, 100, {named("Bridge")}, "Bridge"}, ethernet("eth0", 100, {named("Wired")})},
         {record("Wired", kWired, Network::Connected)},
         Primitives::NoDevice},
        // Records in interface-name order; the last Wi-Fi device decides.
        {"LastWifiDeviceDecidesOff",
         {wifi("wlan1", 20, {named("Other")}, ""), wifi("wlan0", 100, {named("Home")}, "Home")},
         {record("Home", kWireless, Network::Connected)},
         Primitives::Off},
        {"LastWifiDeviceDecidesOn",
         {wifi("wlan0", 20, {named("Other")}, ""), wifi("wlan1", 30, {named("Home")}, "")},
         {record("Home", kWireless, Network::Disconnected)},
         Primitives::On},
        {"EmptyAndRefusedConnectionsLeftOut",
         {wifi("wlan0", 100, {named(""), FakeConnection{"Locked", "error"}, named("Home")}, "Home")},
         {record("Home", kWireless, Network::Connected)},
         Primitives::On},
        // NetworkManager's states: 20 and 30 disconnected, 40, 50 and 70
        // connecting, 100 connected; any other leaves a new device
        // disconnected.
        {"EveryDeviceState",
         {ethernet("e020", 20, {named("s20")}), ethernet("e030", 30, {named("s30")}),
          ethernet("e040", 40, {named("s40")}), ethernet("e050", 50, {named("s50")}),
          ethernet("e070", 70, {named("s70")}), ethernet("e100", 100, {named("s100")}),
          ethernet("u000", 0, {named("s0")}), ethernet("u010", 10, {named("s10")}),
          ethernet("u060", 60, {named("s60")}), ethernet("u080", 80, {named("s80")}),
          ethernet("u090", 90, {named("s90")}), ethernet("u110", 110, {named("s110")}),
          ethernet("u120", 120, {named("s120")})},
         {record("s20", kWired, Network::Disconnected), record("s30", kWired, Network::Disconnected),
          record("s40", kWired, Network::Connecting), record("s50", kWired, Network::Connecting),
          record("s70", kWired, Network::Connecting), record("s100", kWired, Network::Connected),
          record("s0", kWired, Network::Disconnected), record("s10", kWired, Network::Disconnected),
          record("s60", kWired, Network::Disconnected), record("s80", kWired, Network::Disconnected),
          record("s90", kWired, Network::Disconnected), record("s110", kWired, Network::Disconnected),
          record("s120", kWired, Network::Disconnected)},
         Primitives::NoDevice},
    };
}

// Joins the shared fixture with a HostCase parameter, so each row of the table runs with its own
// fake, monitor and log.
class HostsTest : public MonitorFixture, public testing::WithParamInterface<HostCase> {};

TEST_P(HostsTest, FirstCyclePublishesTheHost)
{
    const HostCase& c = GetParam();
    // The fake has to own its bus name before the monitor is created, or the availability check
    // below would fail.
    startFake(FakeHost{"answer", 0, c.devices});
    ASSERT_TRUE(startMonitor().isAvailable());
    const Publication first = nextPublication();
    // Copied into a vector so that it can be compared with the expected list, element by element,
    // through the operator== declared in MonitorFixture.h.
    EXPECT_EQ(std::vector<Network>(first.networks.begin(), first.networks.end()), c.expected);
    EXPECT_EQ(first.wifiState, c.wifiState);
    // Even the hosts with a refused GetSettings or an odd device state must leave the log empty.
    EXPECT_TRUE(lines_->snapshot().empty());
}

// The case name becomes part of the test name, so it has to be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Hosts, HostsTest, testing::ValuesIn(hostCases()),
                         [](const testing::TestParamInfo<HostCase>& param) { return param.param.name; });

} // namespace
