// What the monitor tests share: the program's private system bus (QtDBus
// connects to the system bus once per process, so one bus serves every
// test), the recorded log, the fake NetworkManager and the stub tools, and
// the lists a monitor publishes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include <QMetaObject>
#include <gtest/gtest.h>

#include "FakeNetworkManager.h"
#include "RecordingLogger.h"
#include "ToolStubs.h"
#include "fly-dm-plugin/network/Monitor.h"

namespace KestrixTest {

struct Publication {
    Primitives::ConnectionList networks;
    Primitives::WiFiState wifiState;
};

// Processes the GUI thread's events for a while.
void processEventsFor(std::chrono::milliseconds time);

// Processes the GUI thread's events until the condition holds.
template <typename Condition>
bool processUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        processEventsFor(std::chrono::milliseconds(10));
    }
    return true;
}

class MonitorFixture : public testing::Test {
protected:
    // Before any QtDBus use of the process.
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    void startFake(const FakeHost& host) { fake_.emplace(host); }
    // A monitor that records what it publishes, started when available.
    Utils::Network::Monitor& startMonitor();
    void destroyMonitor() { monitor_.reset(); }

    // The next list the monitor publishes.
    Publication nextPublication();
    // The list that a switch request publishes at once.
    Publication toggle(const std::string& name, bool up);
    // The host's next cycle has run to its end and nothing was published;
    // the cycle in progress, if any, still saw the host before.
    void expectQuietCycle();
    // The cycle in progress and the next one have run to their ends.
    void waitForFreshCycle();

    std::shared_ptr<RecordedLines> lines_;
    std::optional<ToolStubs> tools_;
    std::optional<FakeNetworkManager> fake_;
    std::unique_ptr<Utils::Network::Monitor> monitor_;
    std::vector<Publication> published_;
    std::size_t taken_ = 0;
};

// The record as the panel gets it: name, type, state, failed.
Primitives::Network record(const std::string& name, int type, int state, bool failed = false);

} // namespace KestrixTest

namespace Primitives {
bool operator==(const Network& left, const Network& right);
void PrintTo(const Network& network, std::ostream* out);
} // namespace Primitives
