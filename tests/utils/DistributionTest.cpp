// Distribution detection from release files placed in the sandbox's /etc.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "Shell.h"
#include "utils/Distribution.h"

namespace {

namespace fs = std::filesystem;

// All the paths the tests below put something at. SetUp clears exactly these, so a test that
// places another file has to add it here, or it leaks into later tests.
constexpr const char* kReleaseFiles[] = {"/etc/altlinux-release", "/etc/rosa-release", "/etc/astra_version",
                                         "/etc/redos-release", "/etc/os-release"};

class Distribution : public ::testing::Test {
protected:
    // The sandbox check has to stay first: the loop after it deletes files from /etc.
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        for (const char* file : kReleaseFiles) {
            // remove_all also copes with the directory and the link that a test leaves behind, and
            // accepts a path that doesn't exist.
            fs::remove_all(file);
        }
    }

    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // reader opens it.
    static void place(const char* path, const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(Distribution, PresenceFollowsTheReleaseFiles)
{
    EXPECT_FALSE(Utils::isAltLinux());
    EXPECT_FALSE(Utils::isRosa());
    EXPECT_FALSE(Utils::isAstra());
    EXPECT_FALSE(Utils::isRedos());

    place("/etc/altlinux-release", "ALT Workstation 10.1\n");
    fs::create_directory("/etc/rosa-release"); // any kind of entry counts
    // A link counts as present as long as its target exists.
    fs::create_symlink("/etc/altlinux-release", "/etc/redos-release");
    EXPECT_TRUE(Utils::isAltLinux());
    EXPECT_TRUE(Utils::isRosa());
    EXPECT_FALSE(Utils::isAstra());
    EXPECT_TRUE(Utils::isRedos());

    fs::remove("/etc/altlinux-release"); // the link now dangles
    EXPECT_FALSE(Utils::isRedos());
}

struct VersionCase {
    const char* file;
    const char* text;
    std::vector<std::int64_t> numbers;
};

class DistributionVersion : public Distribution, public ::testing::WithParamInterface<VersionCase> {};

// Picks the reader by the file it reads. The Alt version comes from os-release, not from the
// altlinux-release file that marks its presence. Paths other than the first two go to the Redos
// reader.
Utils::Version versionFrom(const std::string& file)
{
    if (file == "/etc/astra_version") {
        return Utils::getAstraVersion();
    }
    if (file == "/etc/os-release") {
        return Utils::getAltVersion();
    }
    return Utils::getRedosVersion();
}

TEST_P(DistributionVersion, IsReadFromTheFile)
{
    place(GetParam().file, GetParam().text);
    EXPECT_EQ(versionFrom(GetParam().file).numbers, GetParam().numbers);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DistributionVersion,
    ::testing::Values(VersionCase{"/etc/astra_version", "1.7.4\n", {1, 7, 4}},
                      VersionCase{"/etc/astra_version", "  \n 1.7_4 \n\n", {1, 7, 4}},
                      VersionCase{"/etc/os-release", "NAME=\"ALT Workstation\"\nVERSION_ID=10.1\nID=altlinux\n", {10, 1}},
                      VersionCase{"/etc/os-release", "NAME=\"ALT\"\nVERSION_ID=\"8.4\"\n", {8, 4}},
                      VersionCase{"/etc/redos-release", "RED OS release MUROM (7.3.2) FINAL\n", {7, 3, 2}}));

// Compares the whole message, not just the type. FAIL leaves this helper only, not the test that
// calls it.
void expectRuntimeError(Utils::Version (*reader)(), const char* message)
{
    try {
        reader();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

TEST_F(Distribution, AnOsReleaseWithoutVersionIdIsAnError)
{
    place("/etc/os-release", "NAME=\"ALT\"\nID=altlinux\n");
    expectRuntimeError(Utils::getAltVersion, "Couldn't determine Alt version");
}

TEST_F(Distribution, ARedosReleaseWithoutVersionCharactersIsAnError)
{
    place("/etc/redos-release", "RED OS release MUROM FINAL\n");
    expectRuntimeError(Utils::getRedosVersion, "Couldn't determine Redos version");
}

TEST_F(Distribution, ALoneHyphenFirstIsNoVersion)
{
    // The hyphen counts as a version character, so the first match is "-" alone and 7.3 is never
    // reached. Reading it as a number gives invalid_argument, which is not a runtime_error, so the
    // helper above wouldn't catch it.
    place("/etc/redos-release", "RED OS - release 7.3\n");
    EXPECT_THROW(Utils::getRedosVersion(), std::invalid_argument);
}

TEST_F(Distribution, AMissingFileRaisesTheReadError)
{
    try {
        Utils::getAstraVersion();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // SetUp has removed the file, so the message ends with the system's text for a missing
        // file.
        EXPECT_STREQ(e.what(), "Can't open \"/etc/astra_version\" file to read: No such file or directory");
    }
    EXPECT_THROW(Utils::getAltVersion(), std::runtime_error);
    EXPECT_THROW(Utils::getRedosVersion(), std::runtime_error);
}

} // namespace
