/*
 * Runs the file helpers of Utils against real files: whole-file reads and writes, prepending,
 * appending, globbing, program lookup and backups. The tests work in a TempDir of their own,
 * prepare it partly through writeFile itself, call one helper and then look at content, mode, link
 * state or the exact error text. The umask, PATH, the working directory and the effective user
 * belong to the whole process, so a test that changes one of them puts it back before the next
 * test runs. Cases that depend on permissions or mounts look at the effective uid first and skip
 * when it does not suit them.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FileModes.h"
#include "TempDir.h"
#include "utils/Files.h"

namespace fs = std::filesystem;
using KestrixTest::currentUmask;
using KestrixTest::modeOf;
using KestrixTest::TempDir;

namespace {

// Sets PATH for one test and puts the old value back.
class PathVariable {
public:
    // A null value takes PATH out of the environment, which is a different case from an empty
    // PATH.
    explicit PathVariable(const char* value)
    {
        // The old value is copied because the pointer from getenv may no longer be valid once
        // setenv or unsetenv has run.
        if (const char* old = std::getenv("PATH")) {
            old_ = old;
        }
        if (value != nullptr) {
            ::setenv("PATH", value, 1);
        } else {
            ::unsetenv("PATH");
        }
    }
    ~PathVariable()
    {
        // A PATH that was not set before is unset again instead of being left as an empty string.
        if (old_) {
            ::setenv("PATH", old_->c_str(), 1);
        } else {
            ::unsetenv("PATH");
        }
    }

private:
    // Empty when PATH was not set at construction; an empty PATH is held as an empty string.
    std::optional<std::string> old_;
};

// The mode is set by a separate call after the write, so the umask has no part in it: 0755 stays
// 0755 even under a mask of 0077.
void makeProgram(const fs::path& path, mode_t mode = 0755)
{
    Utils::writeFile(path, "#!/bin/sh\n");
    fs::permissions(path, static_cast<fs::perms>(mode));
}

} // namespace

TEST(Files, ReadWriteRoundTripBytes)
{
    TempDir dir;
    // The explicit length of 7 carries the text past its NUL byte; without it the string would end
    // after the four bytes a, CR, LF and b. The CR LF pair and the 0xff byte show up any
    // conversion of line ends or characters.
    const std::string content("a\r\nb\0c\xff", 7);
    Utils::writeFile(dir / "f", content);
    EXPECT_EQ(Utils::readFile(dir / "f"), content);
    Utils::writeFile(dir / "empty", "");
    EXPECT_EQ(Utils::readFile(dir / "empty"), "");
}

TEST(Files, WriteCreatesMissingParents)
{
    TempDir dir;
    Utils::writeFile(dir.path() / "one" / "two" / "f", "x");
    EXPECT_EQ(Utils::readFile(dir.path() / "one" / "two" / "f"), "x");
}

TEST(Files, ReadOnlyWriteGivesMode0444AndKeepsTheMask)
{
    TempDir dir;
    // The umask is shared by the whole process, so a helper that changes it for a moment has to
    // put back this very value.
    const mode_t mask = currentUmask();
    Utils::writeFile(dir / "ro", "x", true);
    EXPECT_EQ(modeOf(dir / "ro"), 0444);
    Utils::writeFile(dir / "ro", "y", true); // replaces a read-only file
    EXPECT_EQ(Utils::readFile(dir / "ro"), "y");
    EXPECT_EQ(currentUmask(), mask);

    Utils::writeFile(dir / "rw", "x");
    // An ordinary write does obey the mask: with 0022 the result is 0666 & ~0022 = 0644.
    EXPECT_EQ(modeOf(dir / "rw"), 0666 & ~mask);
}

TEST(Files, FailedReadOnlyWriteKeepsTheMask)
{
    TempDir dir;
    fs::create_directories(dir.path() / "d" / "sub"); // a non-empty directory cannot be removed
    const mode_t mask = currentUmask();
    // The read-only write is made to fail here, so a mask that was put back only on the successful
    // path would show in the next check.
    EXPECT_ANY_THROW(Utils::writeFile(dir.path() / "d", "x", true));
    EXPECT_EQ(currentUmask(), mask);
}

TEST(Files, OpenFailureNamesThePath)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "root writes into read-only directories";
    }
    TempDir dir;
    fs::create_directory(dir / "locked");
    // Read and search rights without write: the path can be walked, but the new file cannot be
    // made in it, which gives EACCES.
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    try {
        Utils::writeFile(dir.path() / "locked" / "f", "x");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The whole message is compared, so quotes, wording and the system's error text are all
        // fixed by this test.
        EXPECT_EQ(std::string(e.what()), "Can't open \"" + (dir.path() / "locked" / "f").string()
                                             + "\" file to write: " + std::strerror(EACCES));
    }
}

TEST(Files, FullDiskIsReportedAndLeavesNoTruncatedFile)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to mount a tiny file system";
    }
    // A private mount namespace of this single-threaded test process, with
    // a 16 KiB tmpfs that a bigger write overflows.
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    // Makes the mounts private all the way down; under shared propagation the tmpfs mounted below
    // would also appear in the namespace this process came from.
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    TempDir dir;
    ASSERT_EQ(::mount("tiny", dir.path().c_str(), "tmpfs", 0, "size=16k"), 0) << std::strerror(errno);
    const auto path = dir / "pam.conf";
    try {
        // 1 << 20 is 1 MiB, 64 times the 16 KiB the file system holds.
        Utils::writeFile(path, std::string(1 << 20, 'x'));
        // ADD_FAILURE records the failure and goes on, while FAIL would return from the test
        // before the unmount at its end.
        ADD_FAILURE() << "a failed write was reported as success";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
    }
    // Has to be asked while the tmpfs is still mounted, since its files vanish with it and the
    // check would then pass whatever the write left behind.
    EXPECT_FALSE(fs::exists(path));
    ::umount(dir.path().c_str());
}

TEST(Files, WriteReplacesALinkAndLeavesItsTarget)
{
    TempDir dir;
    Utils::writeFile(dir / "target", "old");
    fs::create_symlink(dir / "target", dir / "link");
    Utils::writeFile(dir / "link", "new");
    // is_symlink looks at the entry itself, so this tells a replaced link from one that was
    // written through.
    EXPECT_FALSE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(Utils::readFile(dir / "link"), "new");
    EXPECT_EQ(Utils::readFile(dir / "target"), "old");
}

TEST(Files, ReadOfAMissingFileNamesPathAndError)
{
    TempDir dir;
    try {
        Utils::readFile(dir / "missing");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Can't open \"" + (dir / "missing").string() + "\" file to read: "
                                             + std::strerror(ENOENT));
    }
}

TEST(Files, ADirectoryOrAFailingReadIsAnErrorNeverAText)
{
    TempDir dir;
    fs::create_directory(dir / "directory");
    // The two messages tell the steps apart: a directory is refused as a failed open, while the
    // memory file opens and then fails in the read.
    const struct Case {
        fs::path path;
        std::string error;
    } cases[] = {
        {dir / "directory", "Can't open \"" + (dir / "directory").string() + "\" file to read: " + std::strerror(EISDIR)},
        // Its first page is never mapped: the read fails with EIO.
        {"/proc/self/mem", std::string("Can't read \"/proc/self/mem\" file: ") + std::strerror(EIO)},
    };
    for (const Case& testCase : cases) {
        try {
            Utils::readFile(testCase.path);
            FAIL() << testCase.path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), testCase.error);
        }
    }
}

// A file that is there but cannot be read is never rewritten with the new
// text alone.
TEST(Files, PrependAndAppendLeaveAFileTheyCannotRead)
{
    // Root is needed to give the file away and to change the effective user, and the calls under
    // test must then run without root's right to read any file.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    TempDir dir;
    const fs::path file = dir / "write-only";
    Utils::writeFile(file, "kept");
    fs::permissions(file, fs::perms::owner_write);
    // The other user gets the directory as well, so that the unreadable file and not a closed
    // directory is what stops the two calls.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    // Only the effective uid changes; the real uid stays 0, which is what permits the way back
    // below.
    ASSERT_EQ(::seteuid(65534), 0);
    // The outcomes are kept in flags and checked after root is back, because a fatal assertion
    // that returned in between would leave the later tests running as the other user.
    bool prependThrew = false;
    bool appendThrew = false;
    try {
        Utils::prependToFile(file, "new");
    } catch (const std::runtime_error&) {
        prependThrew = true;
    }
    try {
        Utils::appendToFile(file, "new");
    } catch (const std::runtime_error&) {
        appendThrew = true;
    }
    // Comes before the checks because the file has mode 0200, and only root can read it back to
    // compare its text.
    ASSERT_EQ(::seteuid(0), 0);
    EXPECT_TRUE(prependThrew);
    EXPECT_TRUE(appendThrew);
    EXPECT_EQ(Utils::readFile(file), "kept");
}

TEST(Files, PrependAndAppend)
{
    TempDir dir;
    // Appending to a file that does not exist creates it with just the new text.
    Utils::appendToFile(dir / "new", "text");
    EXPECT_EQ(Utils::readFile(dir / "new"), "text");
    Utils::writeFile(dir / "f", "b");
    Utils::prependToFile(dir / "f", "a");
    EXPECT_EQ(Utils::readFile(dir / "f"), "ab");
    // The last argument asks for a read-only result, so "ab" becomes "abc" and the mode changes to
    // 0444.
    Utils::appendToFile(dir / "f", "c", true);
    EXPECT_EQ(Utils::readFile(dir / "f"), "abc");
    EXPECT_EQ(modeOf(dir / "f"), 0444);
}

TEST(Files, GlobSortedAndEmptyWithoutMatches)
{
    TempDir dir;
    // The names are created out of order, so a sorted result cannot come from the order of
    // creation.
    for (const char* name : {"b.conf", "a.conf", "c.txt"}) {
        Utils::writeFile(dir / name, "");
    }
    const auto found = Utils::glob((dir.path() / "*.conf").string());
    // Fatal on purpose: the two index accesses below need exactly two entries.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], dir / "a.conf");
    EXPECT_EQ(found[1], dir / "b.conf");
    EXPECT_TRUE(Utils::glob((dir.path() / "*.none").string()).empty());
}

TEST(FindExecutable, PathFirstThenSystemDirectories)
{
    TempDir dir;
    makeProgram(dir / "sh");
    {
        // The directory holds a program named like a system one, so the result shows that PATH is
        // searched first.
        const PathVariable path(dir.path().c_str());
        EXPECT_EQ(Utils::findExecutable("sh"), (dir / "sh").string());
    }
    {
        // With PATH unset the shell can still be found, but only in a system directory; either of
        // the two usual places is accepted.
        const PathVariable path(nullptr);
        const auto found = Utils::findExecutable("sh");
        ASSERT_TRUE(found.has_value());
        EXPECT_TRUE(*found == "/usr/bin/sh" || *found == "/bin/sh") << *found;
        EXPECT_FALSE(Utils::findExecutable("kestrix-no-such-program").has_value());
    }
}

TEST(FindExecutable, SkipsDirectoriesNonExecutablesAndRelativeEntries)
{
    TempDir dir;
    fs::create_directories(dir.path() / "first" / "tool"); // a directory of that name
    fs::create_directories(dir.path() / "second");
    makeProgram(dir.path() / "second" / "tool", 0644); // not executable
    fs::create_directories(dir.path() / "third");
    makeProgram(dir.path() / "third" / "tool");
    // The three entries are tried in turn: first/tool is a directory, second/tool has mode 0644,
    // and only third/tool is a regular file that may be executed.
    const std::string path = (dir.path() / "first").string() + ":" + (dir.path() / "second").string() + ":"
        + (dir.path() / "third").string();
    {
        const PathVariable variable(path.c_str());
        EXPECT_EQ(Utils::findExecutable("tool"), (dir.path() / "third" / "tool").string());
    }

    // Empty and relative entries would mean the working directory.
    const auto cwd = fs::current_path();
    // The working directory now holds an executable named tool, so an empty or relative entry that
    // was honoured would find it. The value ":.:relative" splits into an empty entry, "." and
    // "relative".
    fs::current_path(dir.path() / "third");
    {
        const PathVariable variable(":.:relative");
        EXPECT_FALSE(Utils::findExecutable("tool").has_value());
    }
    // The working directory is shared by the process, and the one left here is deleted together
    // with the TempDir.
    fs::current_path(cwd);
}

TEST(Backups, FileBackupAndRestore)
{
    TempDir dir;
    const auto file = dir / "pam";
    Utils::writeFile(file, "original");
    Utils::backupFile(file, ".kestrix_backup");
    EXPECT_EQ(Utils::readFile(dir / "pam.kestrix_backup"), "original");
    // A second backup under the same suffix is refused, so the first copy, which holds the
    // original text, is not overwritten.
    EXPECT_THROW(Utils::backupFile(file, ".kestrix_backup"), fs::filesystem_error);

    Utils::writeFile(file, "changed");
    Utils::restoreBackup(file, ".kestrix_backup");
    EXPECT_EQ(Utils::readFile(file), "original");
    // Restoring uses the backup up, so the same suffix is free again afterwards.
    EXPECT_FALSE(fs::exists(dir / "pam.kestrix_backup"));

    Utils::backupFile(file, ".bak");
    Utils::removeBackup(file, ".bak");
    EXPECT_FALSE(fs::exists(dir / "pam.bak"));
    // Removing a backup that is already gone is no error.
    EXPECT_NO_THROW(Utils::removeBackup(file, ".bak"));
    Utils::backupFile(dir / "missing", ".bak"); // nothing to keep
    EXPECT_FALSE(fs::exists(dir / "missing.bak"));
}

TEST(Backups, LinksAreKeptAsLinks)
{
    TempDir dir;
    const auto link = dir / "link";
    // The target does not exist, so a backup that followed the link would have nothing to copy;
    // the link's own text has to be kept, relative as it is.
    fs::create_symlink("some/target", link);
    Utils::backupFile(link, ".bak");
    EXPECT_EQ(fs::read_symlink(dir / "link.bak"), "some/target");

    fs::remove(link);
    Utils::writeFile(link, "replaced");
    Utils::restoreBackup(link, ".bak");
    EXPECT_EQ(fs::read_symlink(link), "some/target");
    // symlink_status looks at the link itself. A plain exists follows it and would say false for
    // this dangling link even if it were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link.bak")));

    // No backup but a link: the link goes.
    Utils::restoreBackup(link, ".bak");
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST(Backups, WriteLinkedFile)
{
    TempDir dir;
    const auto path = dir / "krb5.conf";
    Utils::writeFile(path, "old");
    Utils::writeLinkedFile(path, "new", ".kestrix");
    // The new text goes into the file with the suffix, and the plain name becomes a link to it
    // with a full path, so reading krb5.conf gives the content of krb5.conf.kestrix.
    EXPECT_EQ(fs::read_symlink(path), dir / "krb5.conf.kestrix");
    EXPECT_EQ(Utils::readFile(path), "new");
}
