// The login information at its real place, /run/user/kestrix/<uid>, in the
// test sandbox, for an account made there with useradd.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "FileModes.h"
#include "Shell.h"
#include "logininfo/LoginInfoStore.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "kxlogininfo";
constexpr const char* kSharedDir = "/run/user/kestrix";

struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;

    bool operator==(const Owner&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Owner& owner)
{
    return out << owner.uid << ":" << owner.gid << " " << std::oct << owner.mode << std::dec;
}

Owner ownerOf(const fs::path& path)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        return {static_cast<uid_t>(-1), static_cast<gid_t>(-1), 0};
    }
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

bool isRegularFile(const fs::path& path)
{
    return fs::is_regular_file(fs::symlink_status(path));
}

class LoginInfoStore : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (KestrixTest::insideSandbox()) {
            KestrixTest::setUpShell(std::string("useradd -M -U ") + kUser);
        }
    }

    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        const passwd* entry = ::getpwnam(kUser);
        ASSERT_NE(entry, nullptr);
        uid_ = entry->pw_uid;
        gid_ = entry->pw_gid;
        ASSERT_NE(gid_, 0u);
        fs::remove_all(kSharedDir);
    }

    fs::path userDir() const { return loginInfoPath(uid_).parent_path(); }
    Owner expected(mode_t mode) const { return {uid_, gid_, mode}; }

    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

TEST_F(LoginInfoStore, FirstLogonMakesTheUsersDirectoryAndFile)
{
    {
        // A program run with this mask once hid every user's record from
        // the user's own event monitor.
        const KestrixTest::UmaskScope strict(077);
        writeLoginInfo({"0000000011", DisconnectAction::None}, uid_);
    }
    EXPECT_EQ(loginInfoPath(uid_), fs::path("/run/user/kestrix") / std::to_string(uid_) / "login_info");
    EXPECT_EQ(ownerOf(kSharedDir), (Owner{0, 0, 0755}));
    EXPECT_EQ(ownerOf(userDir()), expected(0744));
    EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0744));
    EXPECT_EQ(Utils::readFile(loginInfoPath(uid_)), R"({"disconnect_action":"none","token_id":"0000000011"})");
    EXPECT_EQ(readLoginInfo(uid_), (LastLoginInfo{"0000000011", DisconnectAction::None}));
    EXPECT_TRUE(loginInfoExists(uid_));

    // The next logon replaces the record.
    writeLoginInfo({"12345678-GOST", DisconnectAction::Lock}, uid_);
    EXPECT_EQ(readLoginInfo(uid_), (LastLoginInfo{"12345678-GOST", DisconnectAction::Lock}));
    EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0744));
}

TEST_F(LoginInfoStore, AnExistingDirectoryKeepsItsMode)
{
    fs::create_directories(userDir());
    fs::permissions(userDir(), static_cast<fs::perms>(0750), fs::perm_options::replace);
    writeLoginInfo({"42", DisconnectAction::Lock}, uid_);
    EXPECT_EQ(ownerOf(userDir()), (Owner{0, 0, 0750}));
    EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0744));
}

// The directory is the user's, so the user can leave a link where the
// record goes: to a file the user wants overwritten, or to one that does
// not exist yet.
TEST_F(LoginInfoStore, APlantedLinkIsReplacedNeverFollowed)
{
    const fs::path victim = "/etc/kx-victim";
    const fs::path notYet = "/etc/kx-not-yet";
    for (const fs::path& target : {victim, notYet}) {
        SCOPED_TRACE(target.string());
        fs::remove(victim);
        fs::remove(notYet);
        std::ofstream(victim) << "keep";
        ensureLoginInfoDir(uid_);
        fs::create_symlink(target, loginInfoPath(uid_));
        EXPECT_TRUE(loginInfoExists(uid_));

        writeLoginInfo({"42", DisconnectAction::Lock}, uid_);
        EXPECT_EQ(Utils::readFile(victim), "keep");
        EXPECT_EQ(ownerOf(victim), (Owner{0, 0, 0644}));
        EXPECT_FALSE(fs::exists(fs::symlink_status(notYet)));
        ASSERT_TRUE(isRegularFile(loginInfoPath(uid_)));
        EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0744));
        EXPECT_EQ(readLoginInfo(uid_), (LastLoginInfo{"42", DisconnectAction::Lock}));
        fs::remove(loginInfoPath(uid_));
    }
}

TEST_F(LoginInfoStore, RemovalLeavesTheDirectory)
{
    removeLoginInfo(uid_); // nothing there yet
    EXPECT_EQ(ownerOf(userDir()), expected(0744));
    EXPECT_FALSE(loginInfoExists(uid_));

    writeLoginInfo({"42", DisconnectAction::Lock}, uid_);
    removeLoginInfo(uid_);
    EXPECT_FALSE(loginInfoExists(uid_));
    EXPECT_TRUE(fs::is_directory(userDir()));
    EXPECT_THROW(readLoginInfo(uid_), std::runtime_error);
}

TEST_F(LoginInfoStore, AUserIdWithoutAccountIsRefused)
{
    constexpr uid_t nobodyKnows = 54321;
    ASSERT_EQ(::getpwuid(nobodyKnows), nullptr);
    EXPECT_THROW(writeLoginInfo({"42", DisconnectAction::Lock}, nobodyKnows), std::runtime_error);
    EXPECT_FALSE(fs::exists(loginInfoPath(nobodyKnows)));
}

} // namespace
} // namespace Kestrix
