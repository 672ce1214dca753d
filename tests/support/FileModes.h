// File modes and the process's file-creation mask in tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "utils/UmaskScope.h"

namespace KestrixTest {

inline mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The permission bits of the path itself (a link is not followed).
inline mode_t modeOf(const std::filesystem::path& path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the file-creation mask for its lifetime.
using UmaskScope = Utils::UmaskScope;

} // namespace KestrixTest
