// A system bus that cannot be reached leaves the monitor unavailable, with
// the reason logged once.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingLogger.h"
#include "fly-dm-plugin/network/Monitor.h"

namespace {

TEST(NetworkMonitorWithoutBus, StaysUnavailable)
{
    // Before anything in this process connects to the system bus.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kestrix/system_bus_socket", 1);
    const auto lines = KestrixTest::RecordingLogger::install();
    Utils::Network::Monitor monitor;
    EXPECT_FALSE(monitor.isAvailable());
    EXPECT_FALSE(monitor.canControlNetwork());
    EXPECT_EQ(lines->snapshot(), std::vector<std::string>{"ERROR: D-Bus system bus is not connected"});
    Kestrix::resetLogger();
}

} // namespace
