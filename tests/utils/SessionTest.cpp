// Session and seat lookup: the XDG variables first, then a stub loginctl
// and logind's session files under /run/systemd/sessions in the sandbox.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "Shell.h"
#include "TempDir.h"
#include "utils/Session.h"

namespace {

namespace fs = std::filesystem;

// Replaces the content of an existing file. The stream is a temporary, so the file is flushed and
// closed before the function returns and a stub started next sees it whole.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class SessionLookup : public ::testing::Test {
protected:
    // The sandbox check comes first because a skip returns from here at once, before the
    // environment or any file is changed.
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        stubs_ = stubsDirectory_.emplace().path();
        // The stub prints what the test put into its output file and notes
        // that it ran.
        writeText(stubs_ / "loginctl",
                  "#!/bin/sh\ntouch " + (stubs_ / "ran").string() + "\ncat " + (stubs_ / "output").string() + "\n");
        fs::permissions(stubs_ / "loginctl", fs::perms::owner_all);
        // Gives cat a file to read even in tests that never set the output.
        writeText(stubs_ / "output", "");
        const char* path = std::getenv("PATH");
        // Copied before setenv, which may invalidate the pointer from getenv. The stub's directory
        // then goes in front, so its loginctl is found first while touch and cat are still found
        // in the old path.
        savedPath_ = path != nullptr ? path : "";
        ::setenv("PATH", (stubs_.string() + ":" + savedPath_).c_str(), 1);
        ::unsetenv("XDG_SESSION_ID");
        ::unsetenv("XDG_SEAT");
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp. An empty stubs_ tells that case apart; without
        // the return, PATH would be set to an empty text and the real session directory removed.
        if (stubs_.empty()) {
            return;
        }
        ::setenv("PATH", savedPath_.c_str(), 1);
        ::unsetenv("XDG_SESSION_ID");
        ::unsetenv("XDG_SEAT");
        stubsDirectory_.reset();
        fs::remove_all("/run/systemd/sessions");
    }

    void loginctlPrints(const std::string& text) { writeText(stubs_ / "output", text); }
    bool loginctlRan() const { return fs::exists(stubs_ / "ran"); }

private:
    std::optional<KestrixTest::TempDir> stubsDirectory_;
    fs::path stubs_;
    std::string savedPath_;
};

// The id expected from this is 42, not the 1000 or 1234 that also appear.
constexpr const char* kSessionStatus = "42 - alice (1000)\n"
                                       "           Since: Mon 2024-01-01 10:00:00 UTC\n"
                                       "            Unit: session-42.scope\n"
                                       "                  |-1234 /usr/bin/fly-wm\n";

// The two sources offer different ids, so the result shows which one was used, and the missing
// mark shows that loginctl was not even started.
TEST_F(SessionLookup, TheVariableWinsOverLoginctl)
{
    ::setenv("XDG_SESSION_ID", "c7", 1);
    loginctlPrints(kSessionStatus);
    EXPECT_EQ(Utils::getSessionId(), "c7");
    EXPECT_FALSE(loginctlRan());
}

TEST_F(SessionLookup, AnEmptyVariableCountsAsUnset)
{
    ::setenv("XDG_SESSION_ID", "", 1);
    loginctlPrints(kSessionStatus);
    EXPECT_EQ(Utils::getSessionId(), "42");
    EXPECT_TRUE(loginctlRan());
}

TEST_F(SessionLookup, OutsideASessionThereIsNoIdAndNoSeat)
{
    loginctlPrints("Could not get properties: No session\n");
    EXPECT_EQ(Utils::getSessionId(), "");
    EXPECT_EQ(Utils::getSeat(), "");
}

TEST_F(SessionLookup, TheSeatVariableWins)
{
    ::setenv("XDG_SEAT", "seat1", 1);
    EXPECT_EQ(Utils::getSeat(), "seat1");
}

struct SeatCase {
    const char* sessionFile;
    const char* seat;
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class SeatFromSessionFile : public SessionLookup, public ::testing::WithParamInterface<SeatCase> {};

// Takes the whole path: with no variables set, the id 42 comes from loginctl and names the file
// whose SEAT line is read.
TEST_P(SeatFromSessionFile, IsReadFromTheSeatLine)
{
    loginctlPrints(kSessionStatus);
    writeText("/run/systemd/sessions/42", GetParam().sessionFile);
    EXPECT_EQ(Utils::getSeat(), GetParam().seat);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SeatFromSessionFile,
    ::testing::Values(SeatCase{"# This is private data.\nUID=1000\nUSER=alice\nACTIVE=1\nSEAT=seat0\nVTNR=7\n", "seat0"},
                      // a remote login has no seat
                      SeatCase{"UID=1000\nUSER=alice\nREMOTE=1\nSERVICE=sshd\n", ""},
                      // only a line of its own counts
                      SeatCase{"UID=1000\nXSEAT=seat5\nSEAT=seat 5\n", ""}));

TEST_F(SessionLookup, ASessionIdFromTheEnvironmentNeverLeadsOutOfLogindsDirectory)
{
    // The directory must exist, or the path would fail to resolve anyway.
    fs::create_directories("/run/systemd/sessions");
    // From /run/systemd/sessions three steps up lead to the root, so an id simply joined to the
    // directory would reach this file and give seat9.
    writeText("/etc/kestrix-seat-bait", "SEAT=seat9\n");
    ::setenv("XDG_SESSION_ID", "../../../etc/kestrix-seat-bait", 1);
    EXPECT_EQ(Utils::getSeat(), "");
    // TearDown removes only the session directory, so the bait has to go here.
    fs::remove("/etc/kestrix-seat-bait");
}

} // namespace
