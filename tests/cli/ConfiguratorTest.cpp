// The configure-with-rollback run and the guarded unconfigure, with a fake
// configurator that writes one file of a temporary directory and can be
// told to fail.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "TempDir.h"
#include "configurators/Configurator.h"
#include "configurators/FileSnapshot.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::CaptureFd;

struct ConfigureFailure : std::runtime_error {
    ConfigureFailure() : std::runtime_error("configure failed half-way") {}
};

// Configure appends a line to its file, so running it on a configured host
// would show twice; unconfigure removes the file and fails where there is
// none, as a configurator with nothing to restore may.
class FakeConfigurator : public Configurator {
public:
    explicit FakeConfigurator(fs::path file) : Configurator("Fake"), file_(std::move(file)) {}

    void runConfigure() override
    {
        calls.push_back("configure");
        Utils::appendToFile(file_, "configured\n");
        if (failConfigure) {
            throw ConfigureFailure();
        }
    }

    void runUnconfigure() override
    {
        calls.push_back("unconfigure");
        if (unconfigureFailure) {
            unconfigureFailure();
        }
        if (!fs::remove(file_)) {
            throw std::runtime_error("nothing to restore");
        }
    }

    // An undo step that fails without ending the undo, as a tool's run may.
    void reportStep(const std::string& text) { reportUndoFailure(text); }

    std::vector<std::string> calls;
    bool failConfigure = false;
    std::function<void()> unconfigureFailure;

private:
    fs::path file_;
};

class ConfiguratorRuns : public ::testing::Test {
protected:
    KestrixTest::TempDir directory_;
    fs::path file_ = directory_.path() / "etc" / "fake.conf";
    FakeConfigurator configurator_{file_};
};

TEST_F(ConfiguratorRuns, ACleanHostIsConfiguredAfterTheFailedUnconfigureIsReported)
{
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    configurator_.configureWithRollback();
    EXPECT_EQ(errors.finish(), "Fake configurator failed with error: nothing to restore\n");
    EXPECT_EQ(configurator_.calls, (std::vector<std::string>{"unconfigure", "configure"}));
    EXPECT_EQ(Utils::readFile(file_), "configured\n");
}

TEST_F(ConfiguratorRuns, ConfiguringTwiceLeavesWhatConfiguringOnceLeaves)
{
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    configurator_.configureWithRollback();
    configurator_.configureWithRollback();
    errors.finish();
    EXPECT_EQ(Utils::readFile(file_), "configured\n");
}

TEST_F(ConfiguratorRuns, AFailedConfigureIsRolledBackAndReachesTheCaller)
{
    configurator_.failConfigure = true;
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    EXPECT_THROW(configurator_.configureWithRollback(), ConfigureFailure);
    errors.finish();
    EXPECT_EQ(configurator_.calls, (std::vector<std::string>{"unconfigure", "configure", "unconfigure"}));
    EXPECT_FALSE(fs::exists(file_));
}

TEST_F(ConfiguratorRuns, AFailingRollbackNeitherHidesTheConfigureFailureNorEscapes)
{
    configurator_.failConfigure = true;
    configurator_.unconfigureFailure = [] { throw 42; };
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    EXPECT_THROW(configurator_.configureWithRollback(), ConfigureFailure);
    EXPECT_EQ(errors.finish(),
              "Fake configurator failed with unknown error\nFake configurator failed with unknown error\n");
}

struct FailureLineCase {
    const char* name;
    std::function<void()> failure;
    CaptureFd::Target target;
    const char* line;
};

void PrintTo(const FailureLineCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class GuardedUnconfigureLines : public ::testing::TestWithParam<FailureLineCase> {};

TEST_P(GuardedUnconfigureLines, TellTheNameAndTheFailure)
{
    const KestrixTest::TempDir directory;
    FakeConfigurator configurator(directory.path() / "fake.conf");
    configurator.unconfigureFailure = GetParam().failure;
    CaptureFd errors(STDERR_FILENO, GetParam().target);
    EXPECT_FALSE(configurator.guardedUnconfigure());
    EXPECT_EQ(errors.finish(), GetParam().line);
}

// The commands count what was not undone: a thrown failure and a reported
// step alike; a clean undo counts as restored, and the count starts afresh.
TEST(GuardedUnconfigure, TellsWhetherEverythingWasUndone)
{
    const KestrixTest::TempDir directory;
    FakeConfigurator configurator(directory.path() / "fake.conf");
    Utils::writeFile(directory.path() / "fake.conf", "configured\n");
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    EXPECT_TRUE(configurator.guardedUnconfigure());

    Utils::writeFile(directory.path() / "fake.conf", "configured\n");
    configurator.unconfigureFailure = [&configurator] { configurator.reportStep("Couldn't switch back"); };
    EXPECT_FALSE(configurator.guardedUnconfigure());

    Utils::writeFile(directory.path() / "fake.conf", "configured\n");
    configurator.unconfigureFailure = nullptr;
    EXPECT_TRUE(configurator.guardedUnconfigure());
    EXPECT_EQ(errors.finish(), "Couldn't switch back\n");
}

// The journal's text: what a snapshot writes reads back as the same
// snapshot; a text that is not one, or one that names a path outside its
// places, is refused with the file's name.
TEST(FileSnapshotText, ReadsBackAsWrittenAndRefusesWhatItDidNotWrite)
{
    const KestrixTest::TempDir directory;
    const auto place = directory.path() / "place";
    std::filesystem::create_directories(place / "sub");
    Utils::writeFile(place / "sub" / "file", std::string("a\0b\nc", 5));
    std::filesystem::create_symlink("sub/file", place / "link");
    const FileSnapshot snapshot({place, directory.path() / "missing"});
    const std::string text = snapshot.text();
    EXPECT_EQ(FileSnapshot::parse(text, "/j").text(), text);

    const std::vector<std::string> refused = {
        "",
        "kestrix-file-snapshot 2\n0\n0\n",
        "kestrix-file-snapshot 1\n1\n4:/etc\n1\n1 420 0 0 11:/etc/passwd\n3:ab",
        "kestrix-file-snapshot 1\n1\n4:/etc\n1\n1 420 0 0 11:/root/.ssh\n0:\n",
        "kestrix-file-snapshot 1\n1\n4:/etc\n1\n1 420 0 0 15:/etc/../root/x\n0:\n",
        "kestrix-file-snapshot 1\n1\n4:/etc\n1\n9 420 0 0 11:/etc/passwd\n0:\n",
        "kestrix-file-snapshot 1\n1\n4:/etc\n1\n1 420 0 0 99:/etc/passwd\n0:\n",
    };
    for (std::size_t i = 0; i < refused.size(); ++i) {
        try {
            FileSnapshot::parse(refused[i], "/var/lib/j");
            ADD_FAILURE() << "accepted case " << i;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "The file /var/lib/j is not a snapshot of the host's files") << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, GuardedUnconfigureLines,
    ::testing::Values(
        FailureLineCase{"StandardOnFile", [] { throw std::runtime_error("no access"); }, CaptureFd::Target::File,
                        "Fake configurator failed with error: no access\n"},
        FailureLineCase{"OtherValueOnFile", [] { throw 7; }, CaptureFd::Target::File,
                        "Fake configurator failed with unknown error\n"},
        FailureLineCase{"StandardOnTerminal", [] { throw std::runtime_error("no access"); },
                        CaptureFd::Target::Terminal,
                        "\x1b[0m\x1b[0;31mFake configurator failed with error: \x1b[0m\x1b[0mno access\n"},
        FailureLineCase{"OtherValueOnTerminal", [] { throw "text"; }, CaptureFd::Target::Terminal,
                        "\x1b[0m\x1b[0;31mFake configurator failed with unknown error\x1b[0m\x1b[0m\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace Kestrix
