// The stand-in display manager's host program with plug-ins of its own: it
// loads a greeter as the display manager does, registers the managers
// under their keys (or leaves one out, or puts one of the wrong class
// there), and reports what comes out of the plug-in.
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TempDir.h"
#include "utils/Command.h"

namespace {

using ::testing::HasSubstr;

struct HostRun {
    int exitCode;
    std::string output;
    std::string errors;
};

HostRun runHost(std::vector<std::string> arguments, const std::filesystem::path& runtimeDirectory)
{
    Utils::CommandOptions options;
    options.errors = Utils::CommandErrors::Capture;
    // Qt warns about a missing one on standard error.
    options.environment = {{"XDG_RUNTIME_DIR", runtimeDirectory.string()}};
    const auto result = Utils::runCommand(KESTRIX_GREETER_HOST, arguments, options);
    return {WIFEXITED(result.exitStatus) ? WEXITSTATUS(result.exitStatus) : -1, result.output, result.errors};
}

struct HostCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* output;
    const char* errors;
};

const HostCase kCases[] = {
    // The casts succeed across the library boundary, and the calls made
    // through them reach the host's managers.
    {"AllManagersFound", {"--user", "alice", "--user", "bob@corp.example", "--layout", "de", "--layout", "us"}, 0,
     "plug-in class: ProbePlugin\ncall: users\nprobe: users alice,bob@corp.example\ncall: getCurrentLayout\n"
     "probe: layout de\n",
     ""},
    {"ShutdownLeftOut", {"--without", "shutdown"}, 3, "plug-in class: ProbePlugin\n",
     "exception from the greeter plug-in: no manager 'shutdown'\n"},
    {"KeyboardOfTheWrongClass", {"--wrong-class", "keyboard"}, 3, "plug-in class: ProbePlugin\n",
     "exception from the greeter plug-in: manager 'keyboard' of the wrong class\n"},
    {"LocalAuthOfTheWrongClass", {"--wrong-class", "localAuth"}, 3, "plug-in class: ProbePlugin\n",
     "exception from the greeter plug-in: manager 'localAuth' of the wrong class\n"},
};

class GreeterHost : public ::testing::TestWithParam<HostCase> {
protected:
    KestrixTest::TempDir directory_;
};

TEST_P(GreeterHost, ReportsWhatThePluginFound)
{
    const HostCase& c = GetParam();
    const auto screenshot = (directory_.path() / "screen.png").string();
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--screenshot", screenshot, KESTRIX_GREETER_PROBE});
    const HostRun run = runHost(arguments, directory_.path());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.errors;
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
    // Shown only when the managers were taken.
    EXPECT_EQ(std::filesystem::exists(screenshot), c.exitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(Probe, GreeterHost, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(GreeterHostLoading, RefusesWhatIsNoGreeter)
{
    const KestrixTest::TempDir directory;
    for (const std::string& plugin : {std::string(KESTRIX_GREETER_STRANGER), std::string("/nonexistent/plugin.so")}) {
        const HostRun run = runHost({plugin}, directory.path());
        EXPECT_EQ(run.exitCode, 2) << plugin;
        EXPECT_THAT(run.errors, HasSubstr("not a greeter plug-in: " + plugin)) << plugin;
        EXPECT_EQ(run.output, "") << plugin;
    }
}

} // namespace
