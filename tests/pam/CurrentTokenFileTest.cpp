// The current-token file as the PKCS#11 wrapper module will judge it: it
// trusts a regular file owned by root that group and others cannot write,
// and others must be able to read it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>

#include "CurrentTokenFile.h"
#include "FileModes.h"
#include "Shell.h"
#include "core/Constants.h"
#include "utils/Files.h"

namespace {

namespace fs = std::filesystem;

// The parameter is the umask under which each test writes the file.
class CurrentTokenFile : public ::testing::TestWithParam<mode_t> {
protected:
    void SetUp() override
    {
        // Stands before the deletion because the next line removes a directory below /run on the
        // machine the test runs on.
        KESTRIX_REQUIRE_SANDBOX();
        // Each test starts without the directory, so the writer has to create it unless the test
        // puts something there first. A directory that is already missing is no error for
        // remove_all.
        fs::remove_all(Kestrix::kCurrentTokenDir);
    }
};

// The modes must come out the same for each umask. Under 077, for instance, a file created with
// 0644 and left alone would end as 0600, which others could not read.
TEST_P(CurrentTokenFile, HoldsTheIdAloneWithMode0644WhateverTheUmask)
{
    {
        const KestrixTest::UmaskScope mask(GetParam());
        Pam::writeCurrentTokenFile("0000000011");
        // The umask belongs to the whole process, so the writer must leave the caller's value in
        // place. It is checked inside the scope, before the guard restores the old one.
        EXPECT_EQ(KestrixTest::currentUmask(), GetParam());
    }
    struct stat status {};
    // lstat does not follow a link, so a link at the path would fail the check for a regular file
    // below instead of passing for its target.
    ASSERT_EQ(::lstat(Kestrix::kCurrentTokenPath, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, 0u);
    // The mask keeps the setuid, setgid and sticky bits too, so none of them may be set either.
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(Utils::readFile(Kestrix::kCurrentTokenPath), "0000000011");
    // The directories count as much as the file: with 0700 from a umask of 077, others could not
    // reach a file that is itself readable.
    for (const char* directory : {Kestrix::kRunDir, Kestrix::kCurrentTokenDir}) {
        ASSERT_EQ(::lstat(directory, &status), 0) << directory;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << directory;
        EXPECT_EQ(status.st_uid, 0u) << directory;
        EXPECT_EQ(status.st_mode & 07777, 0755u) << directory;
    }
}

// Goes through the life of the path in order: a planted link, the first write, a second write over
// the regular file, a removal, and a removal with nothing there.
TEST_P(CurrentTokenFile, ReplacesAFileOrALinkAtThePathWithoutFollowingIt)
{
    const KestrixTest::UmaskScope mask(GetParam());
    const fs::path target = "/tmp/kx-link-target";
    Utils::writeFile(target, "kept");
    fs::create_directories(Kestrix::kCurrentTokenDir);
    fs::create_symlink(target, Kestrix::kCurrentTokenPath);
    Pam::writeCurrentTokenFile("0000000011");
    EXPECT_FALSE(fs::is_symlink(Kestrix::kCurrentTokenPath));
    // The link's target keeps its text, so the write went to a new file and not through the link.
    EXPECT_EQ(Utils::readFile(target), "kept");
    EXPECT_EQ(KestrixTest::modeOf(Kestrix::kCurrentTokenPath), 0644u);

    Pam::writeCurrentTokenFile("0000000012");
    EXPECT_EQ(Utils::readFile(Kestrix::kCurrentTokenPath), "0000000012");
    Pam::removeCurrentTokenFile();
    // symlink_status looks at the path itself. A plain exists would follow a link and report a
    // dangling one as absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Kestrix::kCurrentTokenPath)));
    // Nothing there: no error.
    EXPECT_NO_THROW(Pam::removeCurrentTokenFile());
}

TEST_P(CurrentTokenFile, ReplacesAFifoAtThePath)
{
    const KestrixTest::UmaskScope mask(GetParam());
    fs::create_directories(Kestrix::kCurrentTokenDir);
    // Opening a FIFO for writing normally waits for a reader, so a writer that simply opened the
    // path could hang here.
    ASSERT_EQ(::mkfifo(Kestrix::kCurrentTokenPath, 0644), 0);
    Pam::writeCurrentTokenFile("0000000011");
    EXPECT_EQ(Utils::readFile(Kestrix::kCurrentTokenPath), "0000000011");
}

// Whatever any account plants at the old place in /tmp stays out of the way.
TEST_P(CurrentTokenFile, NothingAtTheOldPlaceInTmpGetsInTheWay)
{
    const KestrixTest::UmaskScope mask(GetParam());
    const fs::path oldPlace = "/tmp/kestrix_current_token";
    // A directory with something in it cannot be unlinked or replaced by a rename, which makes it
    // the most stubborn obstacle; the chown then gives it to an account other than root.
    fs::create_directories(oldPlace / "x");
    ASSERT_EQ(::chown(oldPlace.c_str(), 65534, 65534), 0);
    Pam::writeCurrentTokenFile("0000000011");
    EXPECT_EQ(Utils::readFile(Kestrix::kCurrentTokenPath), "0000000011");
    EXPECT_TRUE(fs::exists(oldPlace / "x"));
    // SetUp clears only the token directory, so this one must be removed here.
    fs::remove_all(oldPlace);
}

// A directory that is not root's own, or a link in its place, is refused:
// nothing is written through it.
TEST_P(CurrentTokenFile, RefusesADirectoryThatIsNotRootsOwn)
{
    const KestrixTest::UmaskScope mask(GetParam());
    const fs::path elsewhere = "/tmp/kx-token-dir";
    // Clears what a run with another umask may have left; the check for an empty directory below
    // depends on it.
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    // Creates the parent only, since the token directory's own place has to stay free for the
    // link.
    fs::create_directories(Kestrix::kRunDir);
    fs::create_directory_symlink(elsewhere, Kestrix::kCurrentTokenDir);
    EXPECT_THROW(Pam::writeCurrentTokenFile("0000000011"), std::exception);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // Removes the link and not the directory it points to. A real directory with a foreign owner
    // takes its place for the second half.
    fs::remove(Kestrix::kCurrentTokenDir);
    fs::create_directories(Kestrix::kCurrentTokenDir);
    ASSERT_EQ(::chown(Kestrix::kCurrentTokenDir, 65534, 65534), 0);
    try {
        Pam::writeCurrentTokenFile("0000000011");
        // Returns from the test at once, so a missing exception cannot slip through as a pass.
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Refusing /run/kestrix/current-token: not owned by root");
    }
    EXPECT_TRUE(fs::is_empty(Kestrix::kCurrentTokenDir));
    fs::remove_all(elsewhere);
}

INSTANTIATE_TEST_SUITE_P(Umasks, CurrentTokenFile, ::testing::Values(mode_t{0}, mode_t{022}, mode_t{077}),
                         [](const ::testing::TestParamInfo<mode_t>& testCase) {
                             // Builds the name from the two lower octal digits: 022 gives 2 and 2,
                             // hence "Umask022", and 0 gives "Umask000". The shift binds tighter
                             // than the &, so the first term is (param >> 3) & 7.
                             return "Umask0" + std::to_string(testCase.param >> 3 & 7) +
                                    std::to_string(testCase.param & 7);
                         });

} // namespace
