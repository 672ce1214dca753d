// Places made to fail for the tests in the sandbox: a directory full to
// the last page, a directory that cannot be written.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "SandboxSystem.h"
#include "TempDir.h"

namespace KestrixTest {

namespace fs = std::filesystem;

// A directory moved onto a tmpfs of its own, full to the last page, with
// the same owner, mode and content: every write into it fails with ENOSPC.
class FullDirectory {
public:
    explicit FullDirectory(const fs::path& directory) : directory_(directory)
    {
        fs::create_directories(directory_);
        struct stat st {};
        EXPECT_EQ(::stat(directory_.c_str(), &st), 0);
        const auto copy = run({"cp", "-a", directory_.string() + "/.", saved_.path().string()});
        EXPECT_EQ(copy.status, 0) << copy.output;
        std::ostringstream options;
        options << "size=512k,mode=" << std::oct << (st.st_mode & 07777);
        mounted_ = ::mount("kestrix-full", directory_.c_str(), "tmpfs", 0, options.str().c_str()) == 0;
        EXPECT_TRUE(mounted_) << std::strerror(errno);
        ::chown(directory_.c_str(), st.st_uid, st.st_gid);
        ::chmod(directory_.c_str(), st.st_mode & 07777);
        const auto back = run({"cp", "-a", saved_.path().string() + "/.", directory_.string()});
        EXPECT_EQ(back.status, 0) << back.output;
        std::ofstream filler(directory_ / ".filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 256 && filler; ++i) {
            filler << block;
        }
    }
    FullDirectory(const FullDirectory&) = delete;
    FullDirectory& operator=(const FullDirectory&) = delete;
    ~FullDirectory()
    {
        if (mounted_) {
            ::umount2(directory_.c_str(), MNT_DETACH);
        }
    }

private:
    fs::path directory_;
    TempDir saved_;
    bool mounted_ = false;
};

// The directory bound read-only over itself: every write into it fails
// with EROFS, reading goes on.
class ReadOnlyDirectory {
public:
    explicit ReadOnlyDirectory(const fs::path& directory) : directory_(directory)
    {
        fs::create_directories(directory_);
        mounted_ = ::mount(directory_.c_str(), directory_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        EXPECT_TRUE(mounted_) << std::strerror(errno);
        EXPECT_EQ(::mount(nullptr, directory_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;
    ~ReadOnlyDirectory()
    {
        if (mounted_) {
            ::umount2(directory_.c_str(), MNT_DETACH);
        }
    }

private:
    fs::path directory_;
    bool mounted_ = false;
};

} // namespace KestrixTest
