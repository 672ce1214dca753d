// Where the monitor finds loginctl: /usr/bin first, then /bin, never from
// PATH, and only an executable file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SessionLock.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

struct Placed {
    std::string directory;
    mode_t mode;
};

struct LookupCase {
    std::string name;
    std::vector<Placed> placed;
    // Relative to the root; empty for none.
    std::string found;
};

void PrintTo(const LookupCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class LoginctlLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LoginctlLookup, FindsTheExecutableInTheSystemDirectories)
{
    const LookupCase& testCase = GetParam();
    KestrixTest::TempDir root;
    for (const Placed& placed : testCase.placed) {
        const fs::path file = root.path() / placed.directory / "loginctl";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n";
        ::chmod(file.c_str(), placed.mode);
    }
    const std::optional<std::string> found = Kestrix::findLoginctl(root.path());
    if (testCase.found.empty()) {
        EXPECT_FALSE(found) << *found;
    } else {
        EXPECT_EQ(found, (root.path() / testCase.found).string());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LoginctlLookup,
    ::testing::Values(LookupCase{"OnlyInUsrBin", {{"usr/bin", 0755}}, "usr/bin/loginctl"},
                      LookupCase{"OnlyInBin", {{"bin", 0755}}, "bin/loginctl"},
                      LookupCase{"InBothUsrBinFirst", {{"bin", 0755}, {"usr/bin", 0755}}, "usr/bin/loginctl"},
                      LookupCase{"NotExecutableIsPassedOver", {{"usr/bin", 0644}, {"bin", 0755}}, "bin/loginctl"},
                      LookupCase{"Nowhere", {{"usr/local/bin", 0755}}, ""}),
    [](const ::testing::TestParamInfo<LookupCase>& testCase) { return testCase.param.name; });

} // namespace
