// The login information at its real place, /run/user/kestrix/<uid>, in the
// test sandbox, for an account made there with useradd.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/types.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <utility>
#include <vector>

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

TEST_F(LoginInfoStore, FirstLogonMakesRootsDirectoryAndTheUsersFile)
{
    {
        // A program run with this mask once hid every user's record from
        // the user's own event monitor.
        const KestrixTest::UmaskScope strict(077);
        writeLoginInfo({"0000000011", DisconnectAction::None}, uid_);
    }
    EXPECT_EQ(loginInfoPath(uid_), fs::path("/run/user/kestrix") / std::to_string(uid_) / "login_info");
    EXPECT_EQ(ownerOf(kSharedDir), (Owner{0, 0, 0755}));
    EXPECT_EQ(ownerOf(userDir()), (Owner{0, 0, 0755}));
    EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0644));
    EXPECT_EQ(Utils::readFile(loginInfoPath(uid_)), R"({"disconnect_action":"none","token_id":"0000000011"})");
    EXPECT_EQ(readLoginInfo(uid_), (LastLoginInfo{"0000000011", DisconnectAction::None}));
    EXPECT_TRUE(loginInfoExists(uid_));

    // The next logon replaces the record; nothing else is left beside it.
    writeLoginInfo({"12345678-GOST", DisconnectAction::Lock}, uid_);
    EXPECT_EQ(readLoginInfo(uid_), (LastLoginInfo{"12345678-GOST", DisconnectAction::Lock}));
    EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0644));
    EXPECT_EQ(std::distance(fs::directory_iterator(userDir()), fs::directory_iterator()), 1);
}

// Earlier versions gave the directory to the user, who could then plant
// anything at the record's path; the next logon takes the directory back.
TEST_F(LoginInfoStore, ADirectoryOfAnotherOwnerOrModeIsTakenOver)
{
    for (const Owner& before : {Owner{uid_, gid_, 0744}, Owner{0, 0, 0777}, Owner{0, gid_, 0750}}) {
        SCOPED_TRACE(::testing::PrintToString(before));
        fs::remove_all(kSharedDir);
        fs::create_directories(userDir());
        ASSERT_EQ(::chown(userDir().c_str(), before.uid, before.gid), 0);
        ASSERT_EQ(::chmod(userDir().c_str(), before.mode), 0);
        writeLoginInfo({"42", DisconnectAction::Lock}, uid_);
        EXPECT_EQ(ownerOf(userDir()), (Owner{0, 0, 0755}));
        EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0644));
    }
}

// What a user could leave at the record's path, or at the directory's, in a
// directory of the user's own: each goes, links themselves, never followed.
TEST_F(LoginInfoStore, WhateverWasPlantedGoesNeverFollowed)
{
    const fs::path victim = "/etc/kx-victim";
    const fs::path victimDir = "/etc/kx-victim.d";
    const fs::path notYet = "/etc/kx-not-yet";
    const std::vector<std::pair<const char*, std::function<void()>>> plants{
        {"link to a file", [&] { fs::create_symlink(victim, loginInfoPath(uid_)); }},
        {"dangling link", [&] { fs::create_symlink(notYet, loginInfoPath(uid_)); }},
        {"fifo", [&] { ASSERT_EQ(::mkfifo(loginInfoPath(uid_).c_str(), 0644), 0); }},
        {"directory tree",
         [&] {
             fs::create_directories(loginInfoPath(uid_) / "a" / "b");
             std::ofstream(loginInfoPath(uid_) / "a" / "file") << "x";
             fs::create_symlink(victimDir, loginInfoPath(uid_) / "a" / "b" / "link");
             fs::create_symlink(victim, loginInfoPath(uid_) / "file-link");
         }},
        {"link in place of the directory",
         [&] {
             fs::remove_all(userDir());
             fs::create_symlink(victimDir, userDir());
         }},
        {"file in place of the directory",
         [&] {
             fs::remove_all(userDir());
             std::ofstream(userDir()) << "x";
         }},
    };
    for (const auto& [name, plant] : plants) {
        for (const bool removal : {false, true}) {
            SCOPED_TRACE(std::string(name) + (removal ? ", removal" : ", write"));
            fs::remove_all(kSharedDir);
            fs::remove_all(victimDir);
            fs::create_directories(victimDir);
            std::ofstream(victimDir / "keep") << "keep";
            std::ofstream(victim) << "keep";
            fs::create_directories(userDir());
            ASSERT_EQ(::chown(userDir().c_str(), uid_, gid_), 0);
            plant();

            if (removal) {
                removeLoginInfo(uid_);
                EXPECT_FALSE(loginInfoExists(uid_));
            } else {
                writeLoginInfo({"42", DisconnectAction::Lock}, uid_);
                EXPECT_EQ(readLoginInfo(uid_), (LastLoginInfo{"42", DisconnectAction::Lock}));
            }
            EXPECT_EQ(ownerOf(userDir()), (Owner{0, 0, 0755}));
            ASSERT_TRUE(isRegularFile(loginInfoPath(uid_)));
            EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0644));
            EXPECT_EQ(Utils::readFile(victim), "keep");
            EXPECT_EQ(ownerOf(victim), (Owner{0, 0, 0644}));
            EXPECT_EQ(Utils::readFile(victimDir / "keep"), "keep");
            EXPECT_FALSE(fs::exists(fs::symlink_status(notYet)));
        }
    }
}

// The user's own programs (the event monitor, the lock screen's unlock) run
// as the user: they clear and write the record in the user's file, and can
// put nothing else where the record goes.
TEST_F(LoginInfoStore, TheUserWritesTheFileButCannotPlantAnything)
{
    removeLoginInfo(uid_);
    EXPECT_FALSE(loginInfoExists(uid_));
    EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0644));
    const uid_t uid = uid_;
    const gid_t gid = gid_;
    const auto asUser = [uid, gid](const std::function<bool()>& operation) {
        const pid_t child = ::fork();
        if (child == 0) {
            bool ok = false;
            try {
                ok = ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                     ::setresuid(uid, uid, uid) == 0 && operation();
            } catch (...) {
            }
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_TRUE(asUser([uid] {
        writeLoginInfo({"0000000012", DisconnectAction::Lock}, uid);
        return readLoginInfo(uid) == LastLoginInfo{"0000000012", DisconnectAction::Lock};
    }));
    EXPECT_TRUE(loginInfoExists(uid_));
    EXPECT_TRUE(asUser([uid] {
        removeLoginInfo(uid);
        return !loginInfoExists(uid);
    }));
    EXPECT_FALSE(loginInfoExists(uid_));
    const std::string path = loginInfoPath(uid_).string();
    EXPECT_TRUE(asUser([path] {
        return ::unlink(path.c_str()) != 0 && ::symlink("/etc/shadow", (path + "2").c_str()) != 0 &&
               ::mkdir((path + "3").c_str(), 0755) != 0;
    }));
    EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0644));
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
