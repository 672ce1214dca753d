// Replacing a file of another program: owner, group and mode survive, and a
// write that fails for lack of space leaves the old file whole. Runs in the
// sandbox, as root, so that files can be given away and a small file system
// mounted.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "FileModes.h"
#include "Shell.h"
#include "TempDir.h"
#include "utils/Files.h"
#include "utils/ReplaceFile.h"

namespace fs = std::filesystem;
using KestrixTest::modeOf;
using KestrixTest::TempDir;

namespace {

struct stat statOf(const fs::path& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

void writePlain(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(ReplaceFileKeepingOwner, NewTextKeepsOwnerGroupAndMode)
{
    TempDir dir;
    const fs::path file = dir / "pwquality";
    writePlain(file, "old\n");
    ASSERT_EQ(::chown(file.c_str(), 1234, 5678), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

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
        ASSERT_EQ(::mount("kestrix-full", dir_.path().c_str(), "tmpfs", 0, "size=64k"), 0);
        mounted_ = true;
    }
    void TearDown() override
    {
        if (mounted_) {
            ::umount2(dir_.path().c_str(), MNT_DETACH);
        }
    }

    void fill()
    {
        std::ofstream filler(dir_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 64 && filler; ++i) {
            filler << block;
        }
    }

    TempDir dir_;
    bool mounted_ = false;
};

TEST_F(FullFileSystem, FailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    const fs::path file = dir_ / "pwquality";
    const std::string oldText = "Name: Pwquality password strength checking\n";
    writePlain(file, oldText);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    fill();

    try {
        Utils::replaceFileKeepingOwner(file, std::string(32 * 1024, 'n'), 0644);
        ADD_FAILURE() << "the write fitted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(std::strerror(ENOSPC)), std::string::npos) << error.what();
    }

    EXPECT_EQ(Utils::readFile(file), oldText);
    EXPECT_EQ(modeOf(file), 0640u);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 2u) << "only the old file and the filler remain";
}

} // namespace
