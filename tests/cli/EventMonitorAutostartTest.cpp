// The event monitor's autostart entry at its real path in the sandbox: its
// bytes, checked by desktop-file-validate, and its removal.
#include <sys/stat.h>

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

// Whatever root's file-creation mask, every session's user can read the
// entry; a directory that was there keeps its own modes.
TEST_F(EventMonitorAutostart, TheEntryIsReadableByAllUnderAStrictUmask)
{
    fs::remove_all("/etc/xdg");
    const mode_t saved = ::umask(077);
    configurator_->runConfigure();
    fs::permissions("/etc/xdg/autostart", fs::perms::owner_all, fs::perm_options::replace);
    configurator_->runConfigure();
    ::umask(saved);
    struct stat entry {};
    ASSERT_EQ(::stat(kEventMonitorAutostart, &entry), 0);
    EXPECT_EQ(entry.st_mode & 07777, 0644u);
    struct stat created {};
    ASSERT_EQ(::stat("/etc/xdg", &created), 0);
    EXPECT_EQ(created.st_mode & 07777, 0755u);
    struct stat kept {};
    ASSERT_EQ(::stat("/etc/xdg/autostart", &kept), 0);
    EXPECT_EQ(kept.st_mode & 07777, 0700u);
    EXPECT_EQ(readText(kEventMonitorAutostart), kEntry);
}

// A directory that was there stays; one that configure had to make goes
// with the entry, so that the host is left as it was.
TEST_F(EventMonitorAutostart, UnconfigureRemovesTheEntryAndOnlyTheDirectoryItMade)
{
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "the directory was there" : "configure made the directory");
        fs::remove_all("/etc/xdg/autostart");
        if (existed) {
            fs::create_directories("/etc/xdg/autostart");
        }
        configurator_->runConfigure();
        configurator_->runUnconfigure();
        EXPECT_FALSE(fs::exists(kEventMonitorAutostart));
        EXPECT_EQ(fs::is_directory("/etc/xdg/autostart"), existed);
        EXPECT_NO_THROW(configurator_->runUnconfigure());
    }
}

} // namespace
} // namespace Kestrix
