// Host files as administrators and other packages leave them, on the
// sandbox's Debian host (the real pam-auth-update with its forced runs,
// Debian's LightDM): configure and unconfigure give each back byte for
// byte, with its owner and mode, a link as the link.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandHost.h"
#include "HostSnapshot.h"
#include "TempDir.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::CliRun;
using KestrixTest::HostSnapshot;
using KestrixTest::readText;
using KestrixTest::runCli;
using KestrixTest::TempDir;
using KestrixTest::writeText;

class OddHostFiles : public KestrixTest::CommandHost {};

// Host files as administrators and other packages leave them, each through
// a real configure and unconfigure (pam-auth-update's forced runs
// included): every one comes back byte for byte, with its owner and mode,
// a link as the link.
TEST_F(OddHostFiles, ComeBackAsTheyWere)
{
    const auto inBlock = [](const std::string& ends) {
        std::string text = readText("/etc/pam.d/common-auth");
        // Hardened: no nullok, and a line of the administrator's own inside
        // the block pam-auth-update manages.
        const std::string nullok = " nullok";
        if (const auto at = text.find(nullok); at != std::string::npos) {
            text.erase(at, nullok.size());
        }
        const std::string marker = "# here are the per-package modules (the \"Primary\" block)\n";
        text.insert(text.find(marker) + marker.size(), "auth\toptional\t\t\tpam_warn.so" + ends);
        writeText("/etc/pam.d/common-auth", text);
    };
    struct OddFile {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<OddFile> cases = {
        {"hardened stack with a line inside the managed block", [&] { inBlock("\n"); }},
        {"CR line end inside the managed block", [&] { inBlock("\r\n"); }},
        {"stack without final newline",
         [] {
             std::string text = readText("/etc/pam.d/common-account");
             text.pop_back();
             writeText("/etc/pam.d/common-account", text);
         }},
        {"stack with a byte-order mark",
         [] { writeText("/etc/pam.d/common-session", "\xEF\xBB\xBF" + readText("/etc/pam.d/common-session")); }},
        {"symlinked stack",
         [] {
             fs::rename("/etc/pam.d/common-auth", "/etc/pam.d/common-auth.site");
             fs::create_symlink("common-auth.site", "/etc/pam.d/common-auth");
         }},
        {"stacks at 0600 and root:shadow 0640",
         [] {
             ::chmod("/etc/pam.d/common-password", 0600);
             ::chown("/etc/pam.d/common-auth", 0, 42);
             ::chmod("/etc/pam.d/common-auth", 0640);
         }},
        {"symlinked lightdm.conf",
         [] {
             fs::rename("/etc/lightdm/lightdm.conf", "/etc/lightdm/lightdm.conf.site");
             fs::create_symlink("lightdm.conf.site", "/etc/lightdm/lightdm.conf");
         }},
        {"lightdm.conf without final newline", [] { writeText("/etc/lightdm/lightdm.conf", "[Seat:*]\nuser-session=x"); }},
        {"lightdm.conf with only the seat section", [] { writeText("/etc/lightdm/lightdm.conf", "[Seat:*]\n"); }},
        {"lightdm.conf at 0600", [] { ::chmod("/etc/lightdm/lightdm.conf", 0600); }},
        {"no autostart directory", [] { fs::remove_all("/etc/xdg/autostart"); }},
    };
    const TempDir pristine;
    ASSERT_EQ(KestrixTest::run({"cp", "-a", "/etc/pam.d", "/etc/lightdm", pristine.path().string()}).status, 0);
    for (const OddFile& odd : cases) {
        SCOPED_TRACE(odd.name);
        odd.make();
        const HostSnapshot before;
        const CliRun configured = runCli({"configure", "--local"});
        ASSERT_EQ(configured.status, 0) << configured.err;
        EXPECT_TRUE(pamStacksUseTheSuite());
        const CliRun unconfigured = runCli({"unconfigure"});
        EXPECT_EQ(unconfigured.status, 0) << unconfigured.err;
        EXPECT_EQ(HostSnapshot::differences(before, HostSnapshot()), "") << unconfigured.err;
        // The next row starts from the packaged files.
        for (const char* place : {"/etc/pam.d", "/etc/lightdm"}) {
            fs::remove_all(place);
            ASSERT_EQ(KestrixTest::run({"cp", "-a", (pristine.path() / fs::path(place).filename()).string(), place})
                          .status,
                      0);
        }
        fs::create_directories("/etc/xdg/autostart");
    }
}

} // namespace
} // namespace Kestrix
