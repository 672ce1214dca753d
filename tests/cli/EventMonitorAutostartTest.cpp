// The event monitor's autostart entry at its real path in the sandbox: its
// bytes, checked by desktop-file-validate, and its removal.
#include <filesystem>

#include <gtest/gtest.h>

#include "SandboxSystem.h"
#include "Shell.h"
#include "configurators/EventMonitorConfigurator.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::readText;

const std::string kEntry = "[Desktop Entry]\n"
                           "Name=Kestrix event monitor\n"
                           "Exec=/opt/belmoco/kestrix/app/kestrix_event-monitor\n"
                           "Type=Application\n"
                           "NoDisplay=true\n";

class EventMonitorAutostart : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove_all("/etc/xdg/autostart");
    }

    const std::unique_ptr<Configurator> configurator_ = makeEventMonitorConfigurator();
};

TEST_F(EventMonitorAutostart, ConfigureWritesTheEntryWithItsDirectoryAgainAndAgain)
{
    for (int run = 0; run < 2; ++run) {
        configurator_->runConfigure();
        EXPECT_EQ(readText(kEventMonitorAutostart), kEntry);
    }
    const auto validated = KestrixTest::run({"desktop-file-validate", kEventMonitorAutostart});
    EXPECT_EQ(validated.status, 0) << validated.output;
    EXPECT_EQ(validated.output, "");
}

TEST_F(EventMonitorAutostart, UnconfigureRemovesTheEntryAndKeepsTheDirectory)
{
    configurator_->runConfigure();
    configurator_->runUnconfigure();
    EXPECT_FALSE(fs::exists(kEventMonitorAutostart));
    EXPECT_TRUE(fs::is_directory("/etc/xdg/autostart"));
    EXPECT_NO_THROW(configurator_->runUnconfigure());
}

} // namespace
} // namespace Kestrix
