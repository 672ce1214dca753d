// The tool's preconditions at the host's real paths, in the test sandbox:
// the operating-system check over release files written into /etc, the
// configured check over /etc/kestrix/kestrix.conf, and the root check run
// once more as an unprivileged user.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "Checks.h"
#include "Shell.h"
#include "core/GlobalConfig.h"
#include "core/KestrixException.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::CaptureFd;

constexpr const char* kAstra = "/etc/astra_version";
constexpr const char* kAlt = "/etc/altlinux-release";
constexpr const char* kOsRelease = "/etc/os-release";
constexpr const char* kRedos = "/etc/redos-release";
// Stands for a release file that exists but cannot be read.
constexpr const char* kDirectory = "<directory>";

struct OsCase {
    // Also becomes part of the googletest name, so it may hold only letters, digits and
    // underscores, and must differ from row to row.
    const char* name;
    // Path to content; kDirectory as the content makes a directory at that path instead of a file.
    std::map<std::string, std::string> files;
    const char* refusal;  // the UnsupportedVersion message, or empty
    const char* warnings; // standard error
};

// Found by googletest through the type's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const OsCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

std::string altOsRelease(const std::string& version)
{
    return "NAME=\"ALT Workstation\"\nVERSION_ID=" + version + "\nID=altlinux\n";
}

class OperatingSystemCheck : public ::testing::TestWithParam<OsCase> {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        // Kept because the ALT rows overwrite this file, which belongs to the host. It may also be
        // absent.
        if (fs::exists(kOsRelease)) {
            savedOsRelease_ = Utils::readFile(kOsRelease);
        }
        // Clears what an earlier case or the host left, so that a row's outcome depends on its own
        // release files. /etc/os-release stays unless the row replaces it.
        for (const char* path : {kAstra, kAlt, kRedos}) {
            fs::remove_all(path);
        }
    }

    void TearDown() override
    {
        for (const char* path : {kAstra, kAlt, kRedos}) {
            fs::remove_all(path);
        }
        if (savedOsRelease_) {
            fs::remove(kOsRelease);
            Utils::writeFile(kOsRelease, *savedOsRelease_);
        }
    }

private:
    std::optional<std::string> savedOsRelease_;
};

TEST_P(OperatingSystemCheck, RefusesOrWarnsAsTheReleaseFilesSay)
{
    for (const auto& [path, content] : GetParam().files) {
        // Removes a link itself and not its target: /etc/os-release is often a link into /usr/lib,
        // and the file there must not be overwritten.
        fs::remove_all(path);
        if (content == kDirectory) {
            fs::create_directory(path);
        } else {
            Utils::writeFile(path, content);
        }
    }
    // Started after the files are in place, so that only the check's own output is captured.
    CaptureFd errors(STDERR_FILENO, CaptureFd::Target::File);
    std::string refusal;
    try {
        // Returning normally leaves the refusal empty, which is what a passing row expects.
        // Exceptions of other types are not caught and fail the test.
        checkOperatingSystem();
    } catch (const UnsupportedVersion& error) {
        refusal = error.what();
    }
    EXPECT_EQ(errors.finish(), GetParam().warnings);
    EXPECT_EQ(refusal, GetParam().refusal);
}

constexpr const char* kNoWarning = "";
constexpr const char* kPasses = "";

INSTANTIATE_TEST_SUITE_P(
    Releases, OperatingSystemCheck,
    ::testing::Values(
        OsCase{"Astra170", {{kAstra, "1.7.0\n"}}, "Unsupported operating system: Astra Linux 1.7.0", kNoWarning},
        OsCase{"Astra470", {{kAstra, "4.7.0"}}, "Unsupported operating system: Astra Linux 4.7.0", kNoWarning},
        OsCase{"Astra17", {{kAstra, "1.7"}}, kPasses, kNoWarning},
        OsCase{"Astra1701", {{kAstra, "1.7.0.1"}}, kPasses, kNoWarning},
        OsCase{"Astra171", {{kAstra, "1.7.1"}}, kPasses, kNoWarning},
        OsCase{"Astra472", {{kAstra, "4.7.2"}}, kPasses, kNoWarning},
        OsCase{"Astra16", {{kAstra, "1.6"}}, kPasses, kNoWarning},
        OsCase{"Alt84", {{kAlt, "ALT Workstation 8.4\n"}, {kOsRelease, altOsRelease("8.4")}}, kPasses, kNoWarning},
        OsCase{"Alt83",
               {{kAlt, "ALT Workstation 8.3\n"}, {kOsRelease, altOsRelease("8.3")}},
               kPasses,
               "Warning: Unsupported operating system: Alt Linux 8.3\n"},
        OsCase{"Alt8",
               {{kAlt, "ALT Workstation 8\n"}, {kOsRelease, altOsRelease("8")}},
               kPasses,
               "Warning: Unsupported operating system: Alt Linux 8\n"},
        OsCase{"Redos72",
               {{kRedos, "RED OS release MUROM (7.2.1) Standard\n"}},
               kPasses,
               "Warning: Unsupported operating system: Redos 7.2.1\n"},
        OsCase{"Redos73", {{kRedos, "RED OS release MUROM (7.3) Standard\n"}}, kPasses, kNoWarning},
        OsCase{"AstraAndRedosBothTested",
               {{kAstra, "1.7.1"}, {kRedos, "RED OS release 7.1\n"}},
               kPasses,
               "Warning: Unsupported operating system: Redos 7.1\n"},
        OsCase{"AstraRefusedBeforeRedos",
               {{kAstra, "4.7.0"}, {kRedos, "RED OS release 7.1\n"}},
               "Unsupported operating system: Astra Linux 4.7.0",
               kNoWarning},
        OsCase{"UnparsableAstraEndsTheCheckSilently",
               {{kAstra, "orel"}, {kRedos, "RED OS release 7.1\n"}},
               kPasses,
               kNoWarning},
        OsCase{"AltWithoutVersionId", {{kAlt, "ALT\n"}, {kOsRelease, "NAME=ALT\n"}}, kPasses, kNoWarning},
        OsCase{"UnreadableRedosRelease", {{kRedos, kDirectory}}, kPasses, kNoWarning},
        OsCase{"NoReleaseFile", {}, kPasses, kNoWarning}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Tells the check's outcome through the exit code and standard error, for
// death tests: the application object lives in the child only.
[[noreturn]] void exitWithConfiguredCheck()
{
    try {
        checkConfigured();
    } catch (const std::exception& error) {
        // EXPECT_EXIT matches its pattern against standard error, so the message has to be written
        // there.
        std::cerr << error.what() << std::endl;
        std::exit(1);
    }
    std::exit(0);
}

TEST(ConfiguredCheck, RefusesAHostWhoseConfigurationCannotBeRead)
{
    KESTRIX_REQUIRE_SANDBOX();
    // In this style each child starts the test program anew and runs this test from its top,
    // passing over the earlier EXPECT_EXITs. The file steps between them are therefore repeated in
    // the child, and must lead to the same state there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::remove_all("/etc/kestrix");
    EXPECT_EXIT(exitWithConfiguredCheck(), ::testing::ExitedWithCode(1),
                "^Application hasn't been configured yet\\. Run the configure command first\n$");

    // A file that exists but does not parse must give the same refusal as a missing one.
    Utils::writeFile("/etc/kestrix/kestrix.conf", "{ not json");
    EXPECT_EXIT(exitWithConfiguredCheck(), ::testing::ExitedWithCode(1), "hasn't been configured yet");

    // A saved configuration with no more than a domain type set is enough to pass, with nothing on
    // standard error.
    GlobalConfig config;
    config.domainType = DomainType::Ipa;
    config.save();
    EXPECT_EXIT(exitWithConfiguredCheck(), ::testing::ExitedWithCode(0), "^$");
    fs::remove_all("/etc/kestrix");
}

// Set only for the second run of this program, to tell it which half of the test to perform.
constexpr const char* kUnprivilegedRun = "KESTRIX_TEST_UNPRIVILEGED_RUN";

TEST(RootCheck, PassesForRootAndRefusesAnUnprivilegedUser)
{
    if (std::getenv(kUnprivilegedRun) != nullptr) {
        // The run that the root run below starts under setpriv.
        ASSERT_NE(::getuid(), 0u);
        try {
            checkRunAsRoot();
            ADD_FAILURE() << "an unprivileged user passed the root check";
        } catch (const KestrixException& error) {
            EXPECT_STREQ(error.what(), "run as root");
        }
        // Ends the unprivileged run here; the rest needs root and would start yet another run.
        return;
    }
    KESTRIX_REQUIRE_ROOT();
    EXPECT_NO_THROW(checkRunAsRoot());
    // Drops user, group and supplementary groups, then starts this same program with the marker
    // set. The link is resolved here because /proc/self/exe means whichever process opens it:
    // passed on as it is, it would make env start itself.
    const KestrixTest::ShellResult run = KestrixTest::run(
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env", std::string(kUnprivilegedRun) + "=1",
         fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=RootCheck.*"});
    EXPECT_EQ(run.status, 0) << run.output;
    // The exit code alone would also be 0 if the test had been skipped in the second run; this
    // line shows that it ran and passed.
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

} // namespace
} // namespace Kestrix
