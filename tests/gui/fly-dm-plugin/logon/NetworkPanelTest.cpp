// The greeter's network panel over the fake NetworkManager on the program's
// private system bus, with polkit's answer from the stub pkaction: what
// polkit refuses, the panel does not offer.
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

#include "MonitorFixture.h"
#include "fly-dm-plugin/logon/GreeterWidget.h"
#include "fly-dm-plugin/managers/UserManager.h"
#include "fly-dm-plugin/managers/PowerOffManager.h"
#include "OneLayoutKeyboard.h"
#include "managers/LoginManager.h"
#include "primitives/text/Label.h"
#include "primitives/actionbar/NetworkItem.h"
#include "primitives/actionbar/NetworkList.h"
#include "primitives/buttons/Switch.h"
#include "ScriptedPamManager.h"
#include "utils/TokenMonitor.h"

namespace {

using namespace KestrixTest;

// GoogleTest finds PrintTo by argument-dependent lookup, so it must share a namespace with the
// case type. The constraint limits it to types with a name member, and a failure then shows that
// name instead of a dump of the struct.
template <typename Case>
    requires requires(const Case& testCase) { testCase.name; }
void PrintTo(const Case& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class OneUser final : public Managers::UserManager {
public:
    QList<Username> users() override { return {Username("alice")}; }
    QStringList sessions() override { return {}; }
    QString defaultSession() override { return {}; }
};

class NoPower final : public Managers::PowerOffManager {
public:
    void shutdown() override {}
    void reboot() override {}
};

// The name also becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores. The report is what the stub pkaction prints, and offered is what the
// panel should make of it.
struct PolkitCase {
    const char* name;
    std::string report;
    bool offered;
};

// The fixture already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class GreeterNetworkPanel : public MonitorFixture, public testing::WithParamInterface<PolkitCase> {};

TEST_P(GreeterNetworkPanel, OffersWhatPolkitAllows)
{
    const PolkitCase& c = GetParam();
    startFake(FakeHost{"answer", 0,
                       {FakeDevice{"eth0", kEthernet, 30, {{"Office", ""}}, ""},
                        FakeDevice{"wlan0", kWifi, 30, {{"Home", ""}}, ""}}});
    // Set before the monitor and the widget exist, so whichever of them asks gets this case's
    // answer.
    tools_->setPkactionReport(c.report, ToolStubs::Stream::Output);
    OneUser users;
    NoPower power;
    KestrixTest::OneLayoutKeyboard keyboard;
    Managers::LoginManager loginManager(std::make_shared<ScriptedPamManager>());
    Utils::TokenMonitor tokens;
    tokens.start();
    Utils::Network::Monitor network;
    ASSERT_TRUE(network.isAvailable());
    // The widget is declared after everything it points to, so a failed assertion that leaves the
    // test early still destroys it first.
    auto widget = std::make_unique<GreeterWidget>(&loginManager, &keyboard, &users, &power, &tokens, &network);
    widget->initialize();
    // The pop-up is a window of its own.
    Primitives::NetworkList* panel = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<Primitives::NetworkList*>(window)) {
            panel = candidate;
        }
    }
    ASSERT_NE(panel, nullptr);

    // The monitor's first list rebuilds the panel.
    const auto office = [&]() -> Primitives::NetworkItem* {
        // Searched afresh on each call, because a rebuild may replace the items and leave a kept
        // pointer dangling.
        for (QWidget* child : panel->findChildren<QWidget*>()) {
            auto* item = dynamic_cast<Primitives::NetworkItem*>(child);
            if (item != nullptr && item->network().name == "Office") {
                return item;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(processUntil([&] { return office() != nullptr; }));
    ASSERT_NE(panel->wifiSwitch(), nullptr);
    EXPECT_EQ(panel->wifiSwitch()->isEnabled(), c.offered);

    // Drops the runs recorded so far, so that the checks below see only what the click causes.
    tools_->takeRuns("nmcli");
    office()->click();
    if (c.offered) {
        // The request reaches the monitor queued, from the event loop.
        std::vector<ToolRun> runs;
        // The runs are kept from inside the condition, since taking them again afterwards would
        // find them gone.
        ASSERT_TRUE(processUntil([&] {
            runs = tools_->takeRuns("nmcli");
            return !runs.empty();
        }));
        EXPECT_EQ(runs.front().arguments, (std::vector<std::string>{"connection", "up", "id", "Office"}));
    } else {
        // A refused click leaves no event to wait for, so a fixed time is given in which a wrongly
        // queued request would show up.
        processEventsFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(tools_->takeRuns("nmcli").empty());
        ASSERT_NE(office()->errorLabel(), nullptr);
        EXPECT_EQ(office()->errorLabel()->text(), "Network change isn't available");
    }
    widget.reset();
    // The pop-ups go with deleteLater: gone before the next case looks for
    // its own among the windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Stopped only once the widget that holds a pointer to it is gone.
    network.stop();
}

// The two reports differ only in the active line: yes enables the switch and lets the click
// through, while auth_admin counts as a refusal even though polkit would accept an administrator's
// password.
INSTANTIATE_TEST_SUITE_P(Polkit, GreeterNetworkPanel,
                         testing::Values(PolkitCase{"Allowed", "  implicit any: no\n  implicit inactive: no\n  implicit active: yes\n",
                                                    true},
                                         PolkitCase{"Refused", "  implicit any: no\n  implicit inactive: no\n  implicit active: auth_admin\n",
                                                    false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
