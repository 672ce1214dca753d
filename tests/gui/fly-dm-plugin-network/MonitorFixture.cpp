/*
 * Sets up the surroundings of a monitor test and turns the monitor's signals into a list that the
 * tests can step through. Each publication is appended to published_, and taken_ counts those a
 * test has already dealt with, so the two are equal when nothing new has come. The environment,
 * the log and the stub tools are in place before a monitor is created, and the monitor goes first
 * on the way out.
 */
#include "MonitorFixture.h"

#include <cstdlib>
#include <ostream>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>

#include "PrivateSystemBus.h"

namespace KestrixTest {

// May take up to twice the given time, since the sleep follows the event processing: 10 ms can
// become about 20 ms.
void processEventsFor(std::chrono::milliseconds time)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, static_cast<int>(time.count()));
    std::this_thread::sleep_for(time);
}

void MonitorFixture::SetUpTestSuite()
{
    // Static, so the first suite creates the bus and later suites in the process reuse it.
    static PrivateSystemBus bus;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
}

void MonitorFixture::SetUp()
{
    lines_ = RecordingLogger::install();
    tools_.emplace();
    ::setenv("XDG_SEAT", "seat0", 1);
    ::unsetenv("XDG_SESSION_ID");
}

void MonitorFixture::TearDown()
{
    // The monitor goes while the fake and the stubs still exist, so it never polls a host that is
    // being taken down or runs a tool after PATH is restored.
    monitor_.reset();
    fake_.reset();
    tools_.reset();
    Kestrix::resetLogger();
}

Utils::Network::Monitor& MonitorFixture::startMonitor()
{
    monitor_ = std::make_unique<Utils::Network::Monitor>();
    // Connected before start(), so the first list cannot be missed. With the monitor as context
    // object, the connection ends when the monitor is destroyed.
    QObject::connect(monitor_.get(), &Utils::Network::Monitor::networkListIsUpdated, monitor_.get(),
                     [this](const Primitives::ConnectionList& networks, Primitives::WiFiState wifiState) {
                         published_.push_back({networks, wifiState});
                     });
    if (monitor_->isAvailable()) {
        monitor_->start();
    }
    return *monitor_;
}

Publication MonitorFixture::nextPublication()
{
    if (!processUntil([this] { return published_.size() > taken_; })) {
        throw std::runtime_error("nothing was published");
    }
    // Hands out the oldest list not yet taken; later ones stay for the next call.
    return published_.at(taken_++);
}

Publication MonitorFixture::toggle(const std::string& name, bool up)
{
    const std::size_t before = published_.size();
    monitor_->toggleConnection(QString::fromStdString(name), up);
    // No events are processed here between the two counts, so a list posted by the polling cycle
    // cannot pass for the one the request publishes.
    if (published_.size() != before + 1) {
        throw std::runtime_error("a switch request did not publish at once");
    }
    // Lists that were waiting before the request are skipped too, so the next nextPublication()
    // returns something newer than this one.
    taken_ = published_.size();
    return published_.back();
}

void MonitorFixture::waitForFreshCycle()
{
    // A cycle has ended, and its news is posted, once the next one asks
    // for the devices.
    const std::size_t asked = fake_->calls("GetDevices");
    // Two more calls are needed because the cycle in progress may have begun before the host
    // changed. If 3 were recorded, the 4th starts a fresh cycle and the 5th shows that it has
    // ended.
    if (!processUntil([&] { return fake_->calls("GetDevices") >= asked + 2; })) {
        throw std::runtime_error("the monitor stopped polling");
    }
    processEventsFor(std::chrono::milliseconds(20));
}

void MonitorFixture::expectQuietCycle()
{
    waitForFreshCycle();
    EXPECT_EQ(published_.size(), taken_) << "a cycle without changes published a list";
}

Primitives::Network record(const std::string& name, int type, int state, bool failed)
{
    return Primitives::Network{QString::fromStdString(name), type, state, failed};
}

} // namespace KestrixTest

namespace Primitives {

// Lives in the namespace of Network, where argument-dependent lookup finds it for comparisons of
// whole vectors.
bool operator==(const Network& left, const Network& right)
{
    return left.name == right.name && left.type == right.type && left.state == right.state &&
           left.failed == right.failed;
}

// GoogleTest calls this to show a record in a failure message.
void PrintTo(const Network& network, std::ostream* out)
{
    *out << "{\"" << network.name.toStdString() << "\", type " << network.type << ", state " << network.state
         << (network.failed ? ", failed}" : "}");
}

} // namespace Primitives
