// ALT's control configurator against a stand-in of control at
// /usr/sbin/control in the sandbox: the stacks written for each
// system-auth state (golden bytes, mode 0444), the switch and the way back.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "FileModes.h"
#include "SandboxSystem.h"
#include "Shell.h"
#include "configurators/PamControlConfigurator.h"
#include "core/KestrixException.h"

namespace Kestrix::details {
namespace {

namespace fs = std::filesystem;
using KestrixTest::CaptureFd;
using KestrixTest::modeOf;
using KestrixTest::readText;
using KestrixTest::writeText;

const fs::path kStandinState = "/var/lib/control-standin";
const char* const kSystemAuthStack = "/etc/pam.d/system-auth-kestrix";
const char* const kUseFirstPassStack = "/etc/pam.d/system-auth-use_first_pass-kestrix";

std::string golden(const std::string& name) { return readText(fs::path(KESTRIX_PAM_GOLDEN) / name); }

class PamControl : public ::testing::Test {
protected:
    // The deletions below touch real system paths, so the sandbox check comes first. Removing a
    // stack that is not there is no error.
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        KestrixTest::installFile(fs::path(KESTRIX_STANDINS) / "control", "/usr/sbin/control", 0755);
        fs::remove_all(kStandinState);
        fs::remove(kSystemAuthStack);
        fs::remove(kUseFirstPassStack);
    }

    // Writes the text as given, without adding a newline, so a case can also supply a status that
    // lacks one.
    static void setState(const std::string& text) { writeText(kStandinState / "system-auth", text); }
    static void failOn(const std::string& action) { writeText(kStandinState / "fail", action + "\n"); }
    static std::string state() { return readText(kStandinState / "system-auth"); }
    static std::string calls()
    {
        return fs::exists(kStandinState / "calls") ? readText(kStandinState / "calls") : std::string();
    }
    static void forgetCalls() { fs::remove(kStandinState / "calls"); }

    PamControlConfigurator configurator_{"/usr/sbin/control"};
};

// The state "system-auth" gets the local stacks and comes back as "local", not under its old name.
// The other two states come back as they were.
TEST_F(PamControl, EachStateGetsItsStacksAndComesBack)
{
    struct Case {
        const char* status;
        const char* form;
        const char* restored;
    };
    for (const Case& testCase : {Case{"sss\n", "sss", "sss\n"}, Case{"local\n", "local", "local\n"},
                                 Case{"system-auth", "local", "local\n"}}) {
        SCOPED_TRACE(testCase.status);
        SetUp();
        setState(testCase.status);

        configurator_.configureWithRollback();
        EXPECT_EQ(readText(kSystemAuthStack), golden(std::string("system-auth-kestrix.") + testCase.form));
        EXPECT_EQ(readText(kUseFirstPassStack),
                  golden(std::string("system-auth-use_first_pass-kestrix.") + testCase.form));
        EXPECT_EQ(modeOf(kSystemAuthStack), 0444u);
        EXPECT_EQ(modeOf(kUseFirstPassStack), 0444u);
        EXPECT_EQ(state(), "kestrix\n");
        // The rollback run's unconfigure found no stack: no control run.
        EXPECT_EQ(calls(), "system-auth status\nsystem-auth kestrix\n");

        forgetCalls();
        configurator_.runUnconfigure();
        EXPECT_EQ(state(), testCase.restored);
        // The restored text brings its own newline, which completes the logged line.
        EXPECT_EQ(calls(), std::string("system-auth ") + testCase.restored);
        EXPECT_FALSE(fs::exists(kSystemAuthStack));
        EXPECT_FALSE(fs::exists(kUseFirstPassStack));
    }
}

// The second run finds the stacks of the first, so its leading unconfigure switches to sss. Only
// then does the status query see sss again; without that step it would see kestrix and lose the
// host's own choice.
TEST_F(PamControl, ConfiguringTwiceSwitchesBackFirst)
{
    setState("sss\n");
    configurator_.configureWithRollback();
    forgetCalls();
    configurator_.configureWithRollback();
    EXPECT_EQ(calls(), "system-auth sss\nsystem-auth status\nsystem-auth kestrix\n");
    EXPECT_EQ(readText(kSystemAuthStack), golden("system-auth-kestrix.sss"));
}

// The logged calls show how far each run came. An unknown state or a failing status ends it after
// the query, so control is never switched and needs no switch back.
TEST_F(PamControl, FailuresOfConfigure)
{
    struct Case {
        const char* name;
        const char* state;
        const char* failingAction;
        const char* message;
        const char* calls;
    };
    const Case cases[] = {
        {"unknown state", "krb5\n", "", "Unknown control system-auth profile: krb5", "system-auth status\n"},
        {"status fails", "local\n", "status", "Couldn't get the current control system-auth profile",
         "system-auth status\n"},
        // The stacks were written: the rollback switches back and removes them.
        {"switch fails", "sss\n", "kestrix", "Couldn't setup the control system-auth profile",
         "system-auth status\nsystem-auth kestrix\nsystem-auth sss\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SetUp();
        setState(testCase.state);
        // An empty action leaves just a newline in the file, which names no action; that case
        // fails by its state alone.
        failOn(testCase.failingAction);
        CaptureFd errors(2, CaptureFd::Target::File);
        try {
            configurator_.configureWithRollback();
            ADD_FAILURE() << "configure succeeded";
        } catch (const ConfigurationError& error) {
            EXPECT_STREQ(error.what(), testCase.message);
        }
        EXPECT_EQ(calls(), testCase.calls);
        EXPECT_FALSE(fs::exists(kSystemAuthStack));
        EXPECT_FALSE(fs::exists(kUseFirstPassStack));
    }
}

// control still points at the suite's stacks: removing them would leave a
// system-auth that includes files that are gone, and nobody could log on.
TEST_F(PamControl, FailedSwitchBackIsReportedAndKeepsTheStacksControlUses)
{
    setState("local\n");
    configurator_.runConfigure();
    // Set after configure, so that only the switch back to local fails.
    failOn("local");
    CaptureFd errors(2, CaptureFd::Target::File);
    // False tells the caller that the undo is incomplete; the failure is reported on standard
    // error and not thrown.
    EXPECT_FALSE(configurator_.guardedUnconfigure());
    EXPECT_EQ(errors.finish(), "Couldn't restore the old control system-auth profile\n");
    EXPECT_EQ(state(), "kestrix\n");
    EXPECT_TRUE(fs::exists(kSystemAuthStack));
    EXPECT_TRUE(fs::exists(kUseFirstPassStack));

    // Once control can switch back, a second undo finishes the job.
    fs::remove(kStandinState / "fail");
    EXPECT_TRUE(configurator_.guardedUnconfigure());
    EXPECT_EQ(state(), "local\n");
    EXPECT_FALSE(fs::exists(kSystemAuthStack));
}

} // namespace
} // namespace Kestrix::details
