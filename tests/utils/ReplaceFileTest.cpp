// Replacing a file: another program's file keeps its owner, group and mode,
// and a write that fails for lack of space leaves the old file whole, through
// every writer of system files. Runs in the
// sandbox, as root, so that files can be given away and a small file system
// mounted.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FileModes.h"
#include "Shell.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "core/Ini.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace fs = std::filesystem;
using KestrixTest::modeOf;
using KestrixTest::TempDir;

namespace {

// Follows links. A failed stat is recorded as a test failure but does not stop the test, and the
// caller then gets a structure of zeros.
struct stat statOf(const fs::path& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Writes without the helpers under test and opens the path in place, so an existing file or the
// target of a link would be overwritten.
void writePlain(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(ReplaceFileKeepingOwner, NewTextKeepsOwnerGroupAndMode)
{
    TempDir dir;
    const fs::path file = dir / "pwquality";
    writePlain(file, "old\n");
    // Ids that differ from root's and from each other show whether owner and group are each
    // carried over; no account needs to exist for them.
    ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    // The file exists, so its own 0640 has to win over the 0644 given here.
    Utils::replaceFileKeepingOwner(file, "new\n", 0644);

    EXPECT_EQ(Utils::readFile(file), "new\n");
    const struct stat st = statOf(file);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceFileKeepingOwner, MissingFileGetsTheGivenModeWhateverTheMask)
{
    TempDir dir;
    const fs::path file = dir / "sub" / "profile";
    // A mask of 0077 would cut 0644 down to 0600 if the mode were left to the creating open. The
    // directory sub does not exist either, so it has to be made on the way.
    const mode_t old = ::umask(0077);
    Utils::replaceFileKeepingOwner(file, "text", 0644);
    ::umask(old);
    EXPECT_EQ(Utils::readFile(file), "text");
    EXPECT_EQ(modeOf(file), 0644u);
}

// A tmpfs of a few pages, filled up, stands for a full disk.
class FullFileSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        // Mounts over the temporary directory itself, so the old file, any temporary file beside
        // it and the filler share the same 64 KiB.
        mount(dir_.path());
    }
    // Unmounts in the reverse order of mounting, and MNT_DETACH takes a mount away even while it
    // is in use. This runs before dir_ is destroyed, so the directory can then be removed as an
    // ordinary one.
    void TearDown() override
    {
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it) {
            ::umount2(it->c_str(), MNT_DETACH);
        }
    }

    // The fatal assertion returns from this function only, and a path enters mounted_ only after
    // its mount succeeded, so TearDown does not unmount anything else.
    void mount(const fs::path& where)
    {
        fs::create_directories(where);
        ASSERT_EQ(::mount("kestrix-full", where.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        mounted_.push_back(where);
    }

    // Up to 64 blocks of 4096 bytes make 256 KiB, four times the size of the file system, so the
    // space runs out first and the failed stream ends the loop.
    static void fill(const fs::path& where)
    {
        std::ofstream filler(where / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler; ++i) {
            filler << block;
        }
    }

    // The old file's bytes, owner, group and mode, and the only entries of
    // its directory being it and the filler.
    static void expectUntouched(const fs::path& file, const std::string& oldText)
    {
        // The ids and the mode below are the ones the test gives the old file before the write, so
        // a half-finished replacement would show as root's ids or another mode.
        EXPECT_EQ(Utils::readFile(file), oldText);
        const struct stat st = statOf(file);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
        std::size_t entries = 0;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            EXPECT_TRUE(entry.path() == file || entry.path().filename() == "filler") << entry.path();
            ++entries;
        }
        EXPECT_EQ(entries, 2u) << "no temporary file is left";
    }

    TempDir dir_;
    // In the order of mounting, which TearDown relies on.
    std::vector<fs::path> mounted_;
};

// Brings functions with different parameters into one form, so the same checks run over them; the
// name serves as file name and as trace in failures.
struct FileWriter {
    const char* name;
    std::function<void(const fs::path&, const std::string&)> write;
};

const std::vector<FileWriter>& fileWriters()
{
    static const std::vector<FileWriter> writers = {
        {"writeFile", [](const fs::path& file, const std::string& text) { Utils::writeFile(file, text); }},
        {"writeFile_read_only",
         [](const fs::path& file, const std::string& text) { Utils::writeFile(file, text, true); }},
        {"appendToFile", [](const fs::path& file, const std::string& text) { Utils::appendToFile(file, text); }},
        {"prependToFile",
         [](const fs::path& file, const std::string& text) { Utils::prependToFile(file, text, true); }},
        {"replaceFile", [](const fs::path& file, const std::string& text) { Utils::replaceFile(file, text, 0644); }},
        {"replaceFileKeepingOwner",
         [](const fs::path& file, const std::string& text) { Utils::replaceFileKeepingOwner(file, text, 0644); }},
        {"Ini_writeFile",
         [](const fs::path& file, const std::string& text) {
             // The text becomes the value of a single key in a new tree, so the file size grows
             // with it as with the other writers.
             Kestrix::Ini::Tree tree;
             Kestrix::Ini::setValue(tree, "Seat:*", "greeter-session", text);
             Kestrix::Ini::writeFile(tree, file);
         }},
    };
    return writers;
}

TEST_F(FullFileSystem, EveryWriterLeavesTheOldFileWholeAndNoTemporaryFile)
{
    // Also valid as an Ini file, so the same old content suits every writer in the table.
    const std::string oldText = "# the administrator's own text\n[Seat:*]\ngreeter-session=lightdm-gtk-greeter\n";
    for (const auto& writer : fileWriters()) {
        SCOPED_TRACE(writer.name);
        const fs::path file = dir_ / writer.name;
        // The old file is made before the filler, because afterwards there is no room left for it.
        writePlain(file, oldText);
        ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        fill(dir_.path());

        try {
            // 32 KiB would fit into an empty file system of 64 KiB, so it is the filler that makes
            // the write fail.
            writer.write(file, std::string(32 * 1024, 'n'));
            ADD_FAILURE() << "the write fitted";
        } catch (const std::exception& error) {
            // The message has to name the file the caller asked for; the system's reason is
            // required too, except from the Ini writer.
            EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
            if (std::string(writer.name) != "Ini_writeFile") {
                EXPECT_NE(std::string(error.what()).find(std::strerror(ENOSPC)), std::string::npos) << error.what();
            }
        }
        expectUntouched(file, oldText);
        // Gives the space back, so the next writer can lay down its old file and starts with the
        // same two entries.
        fs::remove(dir_ / "filler");
        fs::remove(file);
    }
}

TEST_F(FullFileSystem, WritersReplaceALinkWithoutFollowingIt)
{
    for (const auto& writer : fileWriters()) {
        SCOPED_TRACE(writer.name);
        const fs::path target = dir_ / "target";
        const fs::path link = dir_ / writer.name;
        writePlain(target, "kept\n");
        fs::create_symlink(target, link);

        // The file system is not filled here, so the write succeeds. It must put a file in the
        // place of the link and leave the target's text alone.
        writer.write(link, "new");

        EXPECT_FALSE(fs::is_symlink(link));
        EXPECT_EQ(Utils::readFile(target), "kept\n");
        fs::remove(link);
        fs::remove(target);
    }
}

TEST_F(FullFileSystem, FailedSaveOfTheHostConfigurationKeepsTheOldFiles)
{
    // The configuration directory gets a small file system of its own, apart from the one over
    // dir_, and TearDown removes it as well.
    mount(Kestrix::kConfigDir);
    Kestrix::GlobalConfig config;
    config.hostId = "111-222-333-444";
    config.caCertificates = "old CA\n";
    // The first save still has room and creates the two files that the failed save must leave
    // alone.
    config.save();
    const std::string oldConfig = Utils::readFile(Kestrix::kGlobalConfigPath);
    fill(Kestrix::kConfigDir);

    config.hostId = "555-666-777-888";
    // Only the certificate text is too big, yet the configuration with the new hostId must not be
    // stored either: after the error both files have to be the old pair.
    config.caCertificates = std::string(32 * 1024, 'c');
    EXPECT_THROW(config.save(), std::runtime_error);

    // Compared with the bytes read before the failed save, so a file that was rewritten with the
    // new hostId would be noticed.
    EXPECT_EQ(Utils::readFile(Kestrix::kGlobalConfigPath), oldConfig);
    EXPECT_EQ(modeOf(Kestrix::kGlobalConfigPath), 0444u);
    EXPECT_EQ(Utils::readFile(Kestrix::kCaCertificatesPath), "old CA\n");
    EXPECT_EQ(modeOf(Kestrix::kCaCertificatesPath), 0444u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Kestrix::kConfigDir)) {
        ++entries;
    }
    EXPECT_EQ(entries, 3u) << "the two files and the filler, no temporary file";
}

} // namespace
