// What the panel may offer: polkit's implicit answer for active sessions
// when the process has a seat, for any session when it has none.
#include <cstdlib>
#include <string>
#include <vector>

#include "MonitorFixture.h"
#include "SandboxSystem.h"
#include "Shell.h"
#include "fly-dm-plugin/network/PolkitPermission.h"

using namespace KestrixTest;

namespace {

// Builds a report in the layout of pkaction's verbose output, with the three implicit answers
// filled in. The action named in the first line is fixed, although the tests use the report for
// both actions.
std::string report(const std::string& any, const std::string& inactive, const std::string& active)
{
    return "org.freedesktop.NetworkManager.network-control:\n"
           "  description:       Allow control of network connections\n"
           "  message:           System policy prevents control of network connections\n"
           "  vendor:            NetworkManager\n"
           "  vendor_url:        https://networkmanager.dev\n"
           "  icon:              \n"
           "  implicit any:      " +
           any +
           "\n"
           "  implicit inactive: " +
           inactive +
           "\n"
           "  implicit active:   " +
           active + "\n";
}

// One report, the stream it arrives on, whether XDG_SEAT is set, and the answer both permission
// queries must give.
struct PermissionCase {
    std::string name;
    std::string report;
    ToolStubs::Stream stream;
    bool seat;
    bool allowed;
};

std::vector<PermissionCase> permissionCases()
{
    using Stream = ToolStubs::Stream;
    // Grants active sessions only, so the same text allows the switch with a seat and refuses it
    // without one.
    const std::string activeOnly = report("no", "no", "yes");
    // The reverse: without a seat the "yes" for any session counts, while with a seat
    // "auth_admin_keep" is no plain yes and refuses.
    const std::string anySession = report("yes", "yes", "auth_admin_keep");
    const std::string unknown = "No action with action id org.freedesktop.NetworkManager.network-control\n";
    // The cases come down to one line of the report being "yes". UpperCaseCounts shows that this
    // line alone is enough and that letter case does not matter. The unknown action and the empty
    // report have no such line and end in a refusal.
    return {
        {"ActiveYesWithSeat", activeOnly, Stream::Output, true, true},
        {"ActiveYesWithoutSeat", activeOnly, Stream::Output, false, false},
        {"AuthAdminKeepWithSeat", anySession, Stream::Output, true, false},
        {"AnyYesWithoutSeat", anySession, Stream::Output, false, true},
        {"AuthAdminWithSeat", report("no", "no", "auth_admin"), Stream::Output, true, false},
        {"UpperCaseCounts", "  IMPLICIT ACTIVE:   Yes\n", Stream::Output, true, true},
        {"ReportOnStandardErrorCounts", activeOnly, Stream::Errors, true, true},
        {"UnknownActionWithSeat", unknown, Stream::Errors, true, false},
        {"UnknownActionWithoutSeat", unknown, Stream::Errors, false, false},
        {"NoReport", "", Stream::Output, true, false},
    };
}

class PermissionsTest : public MonitorFixture, public testing::WithParamInterface<PermissionCase> {};

TEST_P(PermissionsTest, BothActionsAskPolkitInEnglish)
{
    const PermissionCase& c = GetParam();
    startFake(FakeHost{});
    ASSERT_TRUE(startMonitor().isAvailable());
    // Set before the first query; nothing has asked pkaction until then.
    tools_->setPkactionReport(c.report, c.stream);
    if (!c.seat) {
        ::unsetenv("XDG_SEAT");
    }
    ::setenv("LANG", "ru_RU.UTF-8", 1);
    // Pairs each query with the action it must ask about, so both go through the same checks.
    struct Check {
        bool (Utils::Network::Monitor::*operation)() const;
        std::string action;
    };
    for (const Check& check :
         {Check{&Utils::Network::Monitor::canControlNetwork, "org.freedesktop.NetworkManager.network-control"},
          Check{&Utils::Network::Monitor::canToggleWiFi, "org.freedesktop.NetworkManager.enable-disable-wifi"}}) {
        SCOPED_TRACE(check.action);
        EXPECT_EQ((monitor_.get()->*check.operation)(), c.allowed);
        // Takes the run out of the record, so the second round of the loop sees its own run only.
        // It also fails if one query started the tool twice.
        const ToolRun run = tools_->nextRun("pkaction");
        EXPECT_EQ(run.arguments, (std::vector<std::string>{"--action-id", check.action, "--verbose"}));
        // The test itself runs with a Russian LANG, so "C" can be here only if the query set it
        // for the tool. The labels searched for in the report are English.
        EXPECT_EQ(run.environment.at("LANG"), "C");
    }
    ::unsetenv("LANG");
}

INSTANTIATE_TEST_SUITE_P(Reports, PermissionsTest, testing::ValuesIn(permissionCases()),
                         [](const testing::TestParamInfo<PermissionCase>& param) { return param.param.name; });

using PermissionsFixture = MonitorFixture;

TEST_F(PermissionsFixture, UnavailableMonitorMayNotSwitchAndAsksNobody)
{
    // The report would allow everything, so a refusal below can come only from the monitor being
    // unavailable. No fake is started, which makes it so.
    tools_->setPkactionReport(report("yes", "yes", "yes"), ToolStubs::Stream::Output);
    startMonitor();
    ASSERT_FALSE(monitor_->isAvailable());
    EXPECT_FALSE(monitor_->canControlNetwork());
    EXPECT_FALSE(monitor_->canToggleWiFi());
    // takeRuns does not wait, unlike nextRun, which would throw when no run appears.
    EXPECT_TRUE(tools_->takeRuns("pkaction").empty());
}

// Without polkit's tool the permission cannot be told: NetworkManager does
// not check a greeter running as root, so the panel offers no switch.
TEST_F(PermissionsFixture, HostWithoutPkactionOffersNoSwitch)
{
    if (!insideSandbox()) {
        GTEST_SKIP() << "takes the system's pkaction away, only inside the sandbox";
    }
    // The stub stands first in PATH. With it gone, a search would go on to the system's own
    // pkaction, which is why those two paths are hidden as well.
    tools_->removePkaction();
    const HiddenProgram hidden("/usr/bin/pkaction");
    const HiddenProgram hiddenToo("/usr/sbin/pkaction");
    startFake(FakeHost{});
    ASSERT_TRUE(startMonitor().isAvailable());
    EXPECT_FALSE(monitor_->canControlNetwork());
    EXPECT_FALSE(monitor_->canToggleWiFi());
    // Asks the function directly, with an action that neither query uses, to show that the refusal
    // does not depend on the monitor.
    EXPECT_FALSE(Utils::Network::isPolkitActionAllowed("org.example.anything"));
}

} // namespace
