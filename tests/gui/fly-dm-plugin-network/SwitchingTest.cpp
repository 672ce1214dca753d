// Switching from the panel: which device shows the request, what nmcli is
// given, and what an unavailable monitor still does.
#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "MonitorFixture.h"

using namespace KestrixTest;
using Primitives::Network;

namespace {

// Copies the list into a vector, so that it can be compared with a braced list of expected
// records.
std::vector<Network> records(const Publication& publication)
{
    return {publication.networks.begin(), publication.networks.end()};
}

// Counts the entries of /proc/self/task, where Linux keeps one directory per thread. Names that
// begin with a dot are "." and ".." and are left out. If the directory cannot be opened the result
// is 0.
std::size_t threadCount()
{
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            count += entry->d_name[0] != '.' ? 1 : 0;
        }
        ::closedir(tasks);
    }
    return count;
}

using SwitchingTest = MonitorFixture;

TEST_F(SwitchingTest, OnlyTheFirstDeviceThatKnowsTheNameShowsTheRequest)
{
    // Both devices know "Shared", and the fake lists wlan1 first. Records follow interface names,
    // so wlan0 gives the first two and wlan1 the last. Only the record of wlan0 may turn to
    // Connecting.
    startFake(FakeHost{"answer",
                       0,
                       {FakeDevice{"wlan1", kWifi, 30, {{"Shared", ""}}, ""},
                        FakeDevice{"wlan0", kWifi, 30, {{"Shared", ""}, {"Own", ""}}, ""}}});
    startMonitor();
    // A first cycle must have passed, or the monitor would not know any device to show the request
    // on.
    nextPublication();
    EXPECT_EQ(records(toggle("Shared", true)),
              (std::vector{record("Shared", Network::Wireless, Network::Connecting),
                           record("Own", Network::Wireless, Network::Disconnected),
                           record("Shared", Network::Wireless, Network::Disconnected)}));
    EXPECT_EQ(tools_->nextRun("nmcli").arguments, (std::vector<std::string>{"connection", "up", "id", "Shared"}));
}

TEST_F(SwitchingTest, NamesReachNmcliAsOneArgumentUnchangedAfterTheSelector)
{
    // The names carry quotes, spaces, shell syntax, non-ASCII text and option-like words. A shell
    // or an option parser that touched one of them would change the recorded arguments.
    const std::vector<std::string> names = {"Home \"5G\"", "it's mine", "  spaced  out ",
                                            "a;reboot",    "$(id -u)",  "`touch /tmp/kestrix-pwned`",
                                            "Кафе",        "*",
                                            // nmcli's own words and another profile's UUID: after the
                                            // selector "id" they are names like any other.
                                            "id", "uuid", "path", "ifname", "help", "apath", "--help",
                                            "5f8c6d2e-3b1a-4c8e-9d7f-0a1b2c3d4e5f"};
    // One disconnected Wi-Fi device holds all the names, since each Wi-Fi connection gets a record
    // of its own while a wired device shows only its first.
    FakeDevice device{"wlan0", kWifi, 30, {}, ""};
    for (const auto& name : names) {
        device.connections.push_back({name, ""});
    }
    startFake(FakeHost{"answer", 0, {device}});
    startMonitor();
    nextPublication();
    for (const auto& name : names) {
        for (const bool up : {true, false}) {
            SCOPED_TRACE(name + (up ? " up" : " down"));
            const Publication shown = toggle(name, up);
            const auto chosen = std::find_if(shown.networks.begin(), shown.networks.end(),
                                             [&](const Network& n) { return n.name.toStdString() == name; });
            // Fatal, because the iterator is dereferenced below.
            ASSERT_NE(chosen, shown.networks.end());
            // Down finds the connection no longer active once a cycle has
            // seen NetworkManager keep the device disconnected.
            if (up) {
                EXPECT_EQ(chosen->state, Network::Connecting);
            }
            // Checked in each round, so exactly one run belongs to each request: the 16 names, up
            // and down, make 32 runs.
            EXPECT_EQ(tools_->nextRun("nmcli").arguments,
                      (std::vector<std::string>{"connection", up ? "up" : "down", "id", name}));
        }
    }
    // The file would exist if a shell had run the name with the backquotes.
    EXPECT_FALSE(std::filesystem::exists("/tmp/kestrix-pwned"));
}

TEST_F(SwitchingTest, UnknownNameRunsNmcliAndRepublishesTheSameList)
{
    startFake(FakeHost{"answer", 0, {FakeDevice{"eth0", kEthernet, 100, {{"Wired", ""}}, ""}}});
    startMonitor();
    const Publication before = nextPublication();
    const Publication after = toggle("Nowhere", true);
    // toggle() itself demands that a list is published, so this compares a new list with the old
    // one. No record may show the request, since no device knows the name.
    EXPECT_EQ(records(after), records(before));
    EXPECT_EQ(tools_->nextRun("nmcli").arguments, (std::vector<std::string>{"connection", "up", "id", "Nowhere"}));
}

TEST_F(SwitchingTest, WifiRadioSwitchShowsOnlyAtTheNextCycle)
{
    FakeHost on{"answer", 0, {FakeDevice{"wlan0", kWifi, 100, {{"Home", ""}}, "Home"}}};
    startFake(on);
    startMonitor();
    nextPublication();

    // The stub nmcli only records its arguments, so the host stays as it was until setHost changes
    // it.
    monitor_->toggleWiFi(false);
    EXPECT_EQ(tools_->nextRun("nmcli").arguments, (std::vector<std::string>{"radio", "wifi", "off"}));
    processEventsFor(std::chrono::milliseconds(50));
    // Still equal although events were processed for 50 ms: the request alone publishes nothing.
    EXPECT_EQ(published_.size(), taken_);
    FakeHost off = on;
    // State 20 is what makes the radio count as off; then the device's connections lose their
    // records too.
    off.devices[0].state = 20;
    off.devices[0].active.clear();
    fake_->setHost(off);
    const Publication radioOff = nextPublication();
    EXPECT_TRUE(records(radioOff).empty());
    EXPECT_EQ(radioOff.wifiState, Primitives::Off);

    monitor_->toggleWiFi(true);
    EXPECT_EQ(tools_->nextRun("nmcli").arguments, (std::vector<std::string>{"radio", "wifi", "on"}));
    fake_->setHost(on);
    // Going back to the first host is a change again, so another list must follow.
    EXPECT_EQ(nextPublication().wifiState, Primitives::On);
}

TEST_F(SwitchingTest, WithoutNetworkManagerNothingPollsYetSwitchesStillRun)
{
    // No fake runs here, so startMonitor() leaves the monitor unstarted and start() can be tried
    // by hand below.
    startMonitor();
    EXPECT_FALSE(monitor_->isAvailable());
    EXPECT_EQ(lines_->snapshot(), std::vector<std::string>{"ERROR: NetworkManager is not available"});
    // Counted just before start(), so that threads which Qt or the bus connection already made do
    // not matter.
    const std::size_t threads = threadCount();
    monitor_->start();
    EXPECT_EQ(threadCount(), threads);
    processEventsFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(published_.empty());

    // A switch request publishes at once even now; with no device known, the list is empty and the
    // Wi-Fi state is NoDevice.
    const Publication empty = toggle("Wired", true);
    EXPECT_TRUE(records(empty).empty());
    EXPECT_EQ(empty.wifiState, Primitives::NoDevice);
    EXPECT_EQ(tools_->nextRun("nmcli").arguments, (std::vector<std::string>{"connection", "up", "id", "Wired"}));
    monitor_->toggleWiFi(true);
    EXPECT_EQ(tools_->nextRun("nmcli").arguments, (std::vector<std::string>{"radio", "wifi", "on"}));
    // Still the one line from the start: neither start() nor the switches logged anything more.
    EXPECT_EQ(lines_->snapshot().size(), 1U);
}

} // namespace
