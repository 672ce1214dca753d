// The monitor across polling cycles: what makes it publish, the failed
// marks, a NetworkManager that refuses its device list, and stopping in
// the middle of a cycle.
#include <chrono>
#include <string>
#include <vector>

#include "MonitorFixture.h"

using namespace KestrixTest;
using Primitives::Network;

namespace {

// Copies the networks into a vector, so that one comparison checks their number, order and
// content.
std::vector<Network> records(const Publication& publication)
{
    return {publication.networks.begin(), publication.networks.end()};
}

// A host with one ethernet device and one connection, "Wired". The active connection is left empty
// whatever the state, and the tests still expect Connected at state 100.
FakeHost wired(int state, const std::string& settings = "")
{
    return FakeHost{"answer", 0, {FakeDevice{"eth0", kEthernet, state, {{"Wired", settings}}, ""}}};
}

// A host with one wireless device that knows the given connections, in that order. The active one
// is named by its id; an empty string means that none is.
FakeHost wireless(int state, std::vector<std::string> ids, const std::string& active)
{
    FakeDevice device{"wlan0", kWifi, state, {}, active};
    for (const auto& id : ids) {
        device.connections.push_back({id, ""});
    }
    return FakeHost{"answer", 0, {device}};
}

using CyclesTest = MonitorFixture;

// Covers both halves of the rule: an unchanged host leads to no publication, and a lasting failure
// is logged when it starts, not again in each cycle.
TEST_F(CyclesTest, PublishesOnlyWhatChangedAndOnceForEachStartAndEndOfFailingUpdates)
{
    startFake(wired(100));
    startMonitor();
    EXPECT_EQ(records(nextPublication()), std::vector{record("Wired", Network::Wired, Network::Connected)});
    expectQuietCycle();

    // Settings of a shape the monitor cannot read: that connection is
    // skipped, logged once; the device and its other connections stay.
    FakeHost odd = wired(100);
    // Put in front of "Wired", so the monitor meets the unreadable connection first and has to
    // carry on past it. The published list stays the same, hence the quiet cycles.
    odd.devices[0].connections.insert(odd.devices[0].connections.begin(), {"Odd", "wrongType"});
    fake_->setHost(odd);
    expectQuietCycle();
    expectQuietCycle();
    // Two cycles have met the bad settings, yet one line is expected. This is an ASSERT because
    // the checks below index the first line.
    ASSERT_EQ(lines_->snapshot().size(), 1u);
    EXPECT_EQ(lines_->snapshot()[0].rfind("ERROR: Skipping the connection /", 0), 0u) << lines_->snapshot()[0];
    EXPECT_NE(lines_->snapshot()[0].find(": GetSettings wrong result type"), std::string::npos);

    // The same on a wireless device: "Odd" is skipped and "Home" still appears. Replacing the
    // wired device changes the list, so this cycle does publish.
    const FakeHost oddWifi{"answer", 0, {FakeDevice{"wlan0", kWifi, 30, {{"Odd", "wrongType"}, {"Home", ""}}, ""}}};
    fake_->setHost(oddWifi);
    EXPECT_EQ(records(nextPublication()), std::vector{record("Home", Network::Wireless, Network::Disconnected)});
}

TEST_F(CyclesTest, DevicesComeAndGo)
{
    startFake(wired(100));
    startMonitor();
    nextPublication();
    // The wired device stays as it was, so the publication has to come from the added wireless
    // one, and its network follows the wired one in the list.
    FakeHost both = wired(100);
    both.devices.push_back(FakeDevice{"wlan0", kWifi, 100, {{"Home", ""}}, "Home"});
    fake_->setHost(both);
    Publication added = nextPublication();
    EXPECT_EQ(records(added), (std::vector{record("Wired", Network::Wired, Network::Connected),
                                           record("Home", Network::Wireless, Network::Connected)}));
    EXPECT_EQ(added.wifiState, Primitives::On);
    // Taking the device away must remove its network and also turn the wifi state from On to
    // NoDevice.
    fake_->setHost(wired(100));
    Publication removed = nextPublication();
    EXPECT_EQ(records(removed), std::vector{record("Wired", Network::Wired, Network::Connected)});
    EXPECT_EQ(removed.wifiState, Primitives::NoDevice);
}

// Follows one failed mark, the fourth argument of record, through three events: the failure sets
// it, a connection made by NetworkManager itself leaves it, and the user's switch to another
// network clears it.
TEST_F(CyclesTest, FailedWifiActivationStaysMarkedUntilTheNextSwitchOnTheDevice)
{
    startFake(wireless(100, {"Home", "Cafe", "Office"}, "Home"));
    startMonitor();
    nextPublication();

    // The fake still reports "Home" as active at state 100, so these states come from the switch
    // itself: the target is Connecting and the network it displaces is Disconnected.
    EXPECT_EQ(records(toggle("Cafe", true)), (std::vector{record("Home", Network::Wireless, Network::Disconnected),
                                                          record("Cafe", Network::Wireless, Network::Connecting),
                                                          record("Office", Network::Wireless, Network::Disconnected)}));
    // The activation falls through: the device is back without a connection.
    fake_->setHost(wireless(30, {"Home", "Cafe", "Office"}, ""));
    EXPECT_EQ(records(nextPublication()), (std::vector{record("Home", Network::Wireless, Network::Disconnected),
                                                       record("Cafe", Network::Wireless, Network::Disconnected, true),
                                                       record("Office", Network::Wireless, Network::Disconnected)}));
    // NetworkManager connects the old one again; the mark stays.
    fake_->setHost(wireless(100, {"Home", "Cafe", "Office"}, "Home"));
    EXPECT_EQ(records(nextPublication()), (std::vector{record("Home", Network::Wireless, Network::Connected),
                                                       record("Cafe", Network::Wireless, Network::Disconnected, true),
                                                       record("Office", Network::Wireless, Network::Disconnected)}));

    // Right after a cycle's news, so that no cycle in progress reads the
    // host of before.
    EXPECT_EQ(records(toggle("Office", true)), (std::vector{record("Home", Network::Wireless, Network::Disconnected),
                                                            record("Cafe", Network::Wireless, Network::Disconnected),
                                                            record("Office", Network::Wireless, Network::Connecting)}));
}

// The host stays at state 30 throughout, so the cycles alone drive the changes: Connecting turns
// into the failed mark, and the next cycle removes it. On wifi the mark lasts until the next
// switch.
TEST_F(CyclesTest, FailedEthernetActivationMarkedForOneCycle)
{
    startFake(wired(30));
    startMonitor();
    nextPublication();
    EXPECT_EQ(records(toggle("Wired", true)), std::vector{record("Wired", Network::Wired, Network::Connecting)});
    EXPECT_EQ(records(nextPublication()), std::vector{record("Wired", Network::Wired, Network::Disconnected, true)});
    EXPECT_EQ(records(nextPublication()), std::vector{record("Wired", Network::Wired, Network::Disconnected)});
}

// States 110 and 120 settle nothing: the Connecting or Disconnecting mark of a switch holds until
// a state such as 100 decides the outcome.
TEST_F(CyclesTest, SwitchMarksOutlastStatesThatMeanNothingToThePanel)
{
    startFake(wireless(100, {"Home", "Cafe"}, "Home"));
    startMonitor();
    nextPublication();

    EXPECT_EQ(records(toggle("Home", false)), (std::vector{record("Home", Network::Wireless, Network::Disconnecting),
                                                           record("Cafe", Network::Wireless, Network::Disconnected)}));
    // 110 (deactivating): the mark stays; a new connection makes the cycle
    // publish.
    fake_->setHost(wireless(110, {"Home", "Cafe", "Office"}, "Home"));
    EXPECT_EQ(records(nextPublication()), (std::vector{record("Home", Network::Wireless, Network::Disconnecting),
                                                       record("Cafe", Network::Wireless, Network::Disconnected),
                                                       record("Office", Network::Wireless, Network::Disconnected)}));

    toggle("Cafe", true);
    // 120 (failed) while NetworkManager already names the new connection.
    fake_->setHost(wireless(120, {"Home", "Cafe"}, "Cafe"));
    // "Office" is missing from this host, which gives the cycle a change to publish. "Cafe" is
    // still Connecting although the device names it as active, because the state is 120 and not
    // 100.
    EXPECT_EQ(records(nextPublication()), (std::vector{record("Home", Network::Wireless, Network::Disconnected),
                                                       record("Cafe", Network::Wireless, Network::Connecting)}));
    fake_->setHost(wireless(100, {"Home", "Cafe"}, "Cafe"));
    // Only now, with state 100 and "Cafe" active, does the mark give way to Connected.
    EXPECT_EQ(records(nextPublication()), (std::vector{record("Home", Network::Wireless, Network::Disconnected),
                                                       record("Cafe", Network::Wireless, Network::Connected)}));
}

// Here an unchanged result is published again: as long as the device list cannot be read, each
// cycle sends an empty list and logs its error.
TEST_F(CyclesTest, RefusedDeviceListEmptiesThePanelEveryCycleWhileItLasts)
{
    startFake(wireless(100, {"Home"}, "Home"));
    startMonitor();
    nextPublication();

    // The two ways a call can go wrong, a reply that is an error and a reply of the wrong type,
    // differ only in the message logged.
    for (const auto& [answer, message] :
         {std::pair{"error", "Error in network monitor: GetDevices wrong call result"},
          std::pair{"wrongType", "Error in network monitor: GetDevices wrong result type"}}) {
        SCOPED_TRACE(answer);
        // Dropping the earlier lines lets the exact comparison below count this answer's lines
        // alone.
        lines_->clear();
        FakeHost refusing = wireless(100, {"Home"}, "Home");
        refusing.getDevices = answer;
        fake_->setHost(refusing);
        for (int cycle = 0; cycle < 2; ++cycle) {
            const Publication empty = nextPublication();
            EXPECT_TRUE(records(empty).empty());
            EXPECT_EQ(empty.wifiState, Primitives::NoDevice);
        }
        // Two cycles, two equal lines, unlike the skipped connection, which is logged once however
        // long it lasts.
        EXPECT_EQ(lines_->snapshot(),
                  (std::vector<std::string>{"ERROR: " + std::string(message), "ERROR: " + std::string(message)}));
    }

    // The host is the same as before the refusals, but the last publication was empty, so recovery
    // shows as a change.
    fake_->setHost(wireless(100, {"Home"}, "Home"));
    EXPECT_EQ(records(nextPublication()), std::vector{record("Home", Network::Wireless, Network::Connected)});
}

TEST_F(CyclesTest, DestroyingWaitsForTheCycleInProgressOnly)
{
    startFake(wired(100));
    startMonitor();
    nextPublication();
    constexpr int kHeldBack = 500;
    FakeHost slow = wired(100);
    slow.delayMs = kHeldBack;
    fake_->setHost(slow);
    // Counted before the wait, so that a higher count means a new cycle has sent its request. With
    // the reply held back for 500 ms, the monitor is then destroyed in mid-cycle.
    const std::size_t asked = fake_->calls("GetDevices");
    ASSERT_TRUE(processUntil([&] { return fake_->calls("GetDevices") > asked; }));

    const auto before = std::chrono::steady_clock::now();
    destroyMonitor();
    const auto took = std::chrono::steady_clock::now() - before;
    // The cycle ran to its end, no other began, and the pause after it did
    // not hold the destruction up.
    EXPECT_EQ(fake_->calls("GetDevices answered"), fake_->calls("GetDevices"));
    // Leaves time for a stray cycle to show itself; the count must still be just one above the
    // value taken before.
    processEventsFor(std::chrono::milliseconds(1500));
    EXPECT_EQ(fake_->calls("GetDevices"), asked + 1);
    // The limit is 500 + 1000 = 1500 ms: the held-back reply plus a margin for the rest of the
    // cycle and the shutdown.
    EXPECT_LT(took, std::chrono::milliseconds(kHeldBack) + std::chrono::seconds(1));
}

} // namespace
