// Where the monitor finds loginctl and dm-tool: /usr/bin first, then /bin,
// never from PATH, and only an executable file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DisplayManagerLock.h"
#include "SessionLock.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// Builds a temporary root for each case and finder, places scripts with chosen modes in it and
// compares the finder's answer with the expected path. Each LookupCase runs through both entries
// of kFinders, while ScopedPath keeps a directory of the same root first on PATH.
struct Placed {
    std::string directory;
    mode_t mode;
};

struct LookupCase {
    std::string name;
    std::vector<Placed> placed;
    // The directory relative to the root; empty for none.
    std::string found;
};

void PrintTo(const LookupCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// PATH for the scope, then back as it was.
class ScopedPath {
public:
    explicit ScopedPath(const fs::path& first)
    {
        const char* inherited = std::getenv("PATH");
        if (inherited != nullptr) {
            saved_ = inherited;
        }
        ::setenv("PATH", (first.string() + ":" + saved_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    // An unset PATH is unset again rather than left empty.
    ~ScopedPath()
    {
        if (saved_) {
            ::setenv("PATH", saved_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    // A copy would restore PATH a second time, at the end of its own life.
    ScopedPath(const ScopedPath&) = delete;
    ScopedPath& operator=(const ScopedPath&) = delete;

private:
    std::optional<std::string> saved_;
};

class LoginctlLookup : public ::testing::TestWithParam<LookupCase> {};

struct Finder {
    std::string program;
    std::optional<std::string> (*find)(const fs::path& root);
};

const Finder kFinders[] = {{"loginctl", &Kestrix::findLoginctl}, {"dm-tool", &Kestrix::findDmTool}};

TEST_P(LoginctlLookup, FindsTheExecutableInTheSystemDirectories)
{
    const LookupCase& testCase = GetParam();
    for (const Finder& finder : kFinders) {
        SCOPED_TRACE(finder.program);
        // A new root for each finder, so that no file placed for the one before is left in it.
        KestrixTest::TempDir root;
        for (const Placed& placed : testCase.placed) {
            const fs::path file = root.path() / placed.directory / finder.program;
            fs::create_directories(file.parent_path());
            // The temporary stream closes at the end of this statement, so the content is written
            // before chmod sets the exact mode, whatever the umask.
            std::ofstream(file) << "#!/bin/sh\n";
            ::chmod(file.c_str(), placed.mode);
        }
        // One first on PATH, as anything in the session could put there.
        const ScopedPath path(root.path() / "usr/local/bin");
        const std::optional<std::string> found = finder.find(root.path());
        if (testCase.found.empty()) {
            // The streamed *found is evaluated only when the check fails, which is when it holds a
            // value.
            EXPECT_FALSE(found) << *found;
        } else {
            // The expected directory ends with a slash, so "usr/bin/" and "loginctl" give
            // usr/bin/loginctl under the root.
            EXPECT_EQ(found, (root.path() / testCase.found).string() + finder.program);
        }
    }
}

// In NotExecutableIsPassedOver the 0644 file in usr/bin is skipped for the 0755 one in bin.
// Nowhere places its file in the directory that is first on PATH, so a search of PATH would find
// it and fail the case.
INSTANTIATE_TEST_SUITE_P(
    Hosts, LoginctlLookup,
    ::testing::Values(LookupCase{"OnlyInUsrBin", {{"usr/bin", 0755}}, "usr/bin/"},
                      LookupCase{"OnlyInBin", {{"bin", 0755}}, "bin/"},
                      LookupCase{"InBothUsrBinFirst", {{"bin", 0755}, {"usr/bin", 0755}}, "usr/bin/"},
                      LookupCase{"NotExecutableIsPassedOver", {{"usr/bin", 0644}, {"bin", 0755}}, "bin/"},
                      LookupCase{"Nowhere", {{"usr/local/bin", 0755}}, ""}),
    [](const ::testing::TestParamInfo<LookupCase>& testCase) { return testCase.param.name; });

} // namespace
