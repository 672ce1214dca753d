// The current-token file as the PKCS#11 wrapper module will judge it: it
// trusts a regular file owned by root that group and others cannot write,
// and others must be able to read it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "CurrentTokenFile.h"
#include "FileModes.h"
#include "Shell.h"
#include "core/Constants.h"
#include "utils/Files.h"

namespace {

namespace fs = std::filesystem;

class CurrentTokenFile : public ::testing::TestWithParam<mode_t> {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove(Kestrix::kCurrentTokenPath);
    }
};

TEST_P(CurrentTokenFile, HoldsTheIdAloneWithMode0644WhateverTheUmask)
{
    {
        const KestrixTest::UmaskScope mask(GetParam());
        Pam::writeCurrentTokenFile("0000000011");
        EXPECT_EQ(KestrixTest::currentUmask(), GetParam());
    }
    struct stat status {};
    ASSERT_EQ(::lstat(Kestrix::kCurrentTokenPath, &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(Utils::readFile(Kestrix::kCurrentTokenPath), "0000000011");
}

TEST_P(CurrentTokenFile, ReplacesAFileOrALinkAtThePathWithoutFollowingIt)
{
    const KestrixTest::UmaskScope mask(GetParam());
    const fs::path target = "/tmp/kx-link-target";
    Utils::writeFile(target, "kept");
    fs::create_symlink(target, Kestrix::kCurrentTokenPath);
    Pam::writeCurrentTokenFile("0000000011");
    EXPECT_FALSE(fs::is_symlink(Kestrix::kCurrentTokenPath));
    EXPECT_EQ(Utils::readFile(target), "kept");
    EXPECT_EQ(KestrixTest::modeOf(Kestrix::kCurrentTokenPath), 0644u);

    Pam::writeCurrentTokenFile("0000000012");
    EXPECT_EQ(Utils::readFile(Kestrix::kCurrentTokenPath), "0000000012");
    Pam::removeCurrentTokenFile();
    EXPECT_FALSE(fs::exists(fs::symlink_status(Kestrix::kCurrentTokenPath)));
    // Nothing there: no error.
    EXPECT_NO_THROW(Pam::removeCurrentTokenFile());
}

INSTANTIATE_TEST_SUITE_P(Umasks, CurrentTokenFile, ::testing::Values(mode_t{0}, mode_t{022}, mode_t{077}),
                         [](const ::testing::TestParamInfo<mode_t>& testCase) {
                             return "Umask0" + std::to_string(testCase.param >> 3 & 7) +
                                    std::to_string(testCase.param & 7);
                         });

} // namespace
