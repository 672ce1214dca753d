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

    // The operation in a child under the user's ids: whether it returned
    // true without throwing.
    bool asUser(const std::function<bool()>& operation) const
    {
        const pid_t child = ::fork();
        if (child == 0) {
            bool ok = false;
            try {
                ok = ::setgroups(0, nullptr) == 0 && ::setresgid(gid_, gid_, gid_) == 0 &&
                     ::setresuid(uid_, uid_, uid_) == 0 && operation();
            } catch (...) {
            }
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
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
    EXPECT_TRUE(asUser([uid] {
        return writeLoginInfo({"0000000012", DisconnectAction::Lock}, uid) &&
               readLoginInfo(uid) == LastLoginInfo{"0000000012", DisconnectAction::Lock};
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

// /run/user/kestrix that someone else made before the first logon, or a
// link in its place: taken over, or replaced, never followed.
TEST_F(LoginInfoStore, TheSharedDirectoryOfSomeoneElseIsTakenOver)
{
    const fs::path elsewhere = "/etc/kx-elsewhere";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "link" : "directory of the user's");
        fs::remove_all(kSharedDir);
        fs::remove_all(elsewhere);
        if (link) {
            fs::create_directories(elsewhere / std::to_string(uid_));
            fs::create_symlink(elsewhere, kSharedDir);
        } else {
            fs::create_directories(userDir());
            for (const fs::path& dir : {fs::path(kSharedDir), userDir()}) {
                ASSERT_EQ(::chown(dir.c_str(), uid_, gid_), 0);
                ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
            }
        }
        EXPECT_TRUE(writeLoginInfo({"42", DisconnectAction::Lock}, uid_));
        EXPECT_EQ(ownerOf(kSharedDir), (Owner{0, 0, 0755}));
        EXPECT_EQ(ownerOf(userDir()), (Owner{0, 0, 0755}));
        EXPECT_EQ(ownerOf(loginInfoPath(uid_)), expected(0644));
        EXPECT_FALSE(fs::exists(elsewhere / std::to_string(uid_) / "login_info"));
    }
    fs::remove_all(elsewhere);
}

// The system's directories above are not the suite's to take over: one
// that others may change refuses the write.
TEST_F(LoginInfoStore, ASystemDirectoryOthersMayChangeRefusesTheWrite)
{
    const fs::path runUser = fs::path(kSharedDir).parent_path();
    struct stat before{};
    ASSERT_EQ(::stat(runUser.c_str(), &before), 0);
    ASSERT_EQ(::chmod(runUser.c_str(), 0777), 0);
    EXPECT_THROW(writeLoginInfo({"42", DisconnectAction::Lock}, uid_), std::runtime_error);
    EXPECT_THROW(removeLoginInfo(uid_), std::runtime_error);
    ASSERT_EQ(::chmod(runUser.c_str(), before.st_mode & 07777), 0);
    EXPECT_FALSE(fs::exists(kSharedDir));
}

// As the user (the lock screen's unlock), nothing is made: a session whose
// logon never ran the module as root has no file, and the write is skipped;
// a directory others than root may change, another owner's file or one
// with a second name is refused.
TEST_F(LoginInfoStore, TheUserWritesOnlyRootsFileForTheUser)
{
    const uid_t uid = uid_;
    const auto write = [uid] { return writeLoginInfo({"0000000012", DisconnectAction::Lock}, uid); };
    EXPECT_TRUE(asUser([&write] { return !write(); }));
    EXPECT_FALSE(fs::exists(kSharedDir));
    fs::create_directories(userDir());
    EXPECT_TRUE(asUser([&write] { return !write(); }));
    EXPECT_FALSE(fs::exists(loginInfoPath(uid_)));
    EXPECT_TRUE(asUser([uid] {
        removeLoginInfo(uid);
        return !loginInfoExists(uid);
    }));

    removeLoginInfo(uid_);
    EXPECT_TRUE(asUser(write));
    EXPECT_TRUE(asUser([uid] { return readLoginInfo(uid).tokenId == "0000000012"; }));

    const std::vector<std::pair<const char*, std::function<void()>>> refusals{
        {"shared directory of the user's",
         [this] { ASSERT_EQ(::chown(kSharedDir, uid_, gid_), 0); }},
        {"user's directory writable by others", [this] { ASSERT_EQ(::chmod(userDir().c_str(), 0777), 0); }},
        {"file of another owner", [this] { ASSERT_EQ(::chown(loginInfoPath(uid_).c_str(), 65534, 65534), 0); }},
        {"file with a second name",
         [this] { ASSERT_EQ(::link(loginInfoPath(uid_).c_str(), (userDir() / "second").c_str()), 0); }},
    };
    for (const auto& [name, plant] : refusals) {
        SCOPED_TRACE(name);
        fs::remove_all(kSharedDir);
        writeLoginInfo({"42", DisconnectAction::Lock}, uid_);
        plant();
        EXPECT_FALSE(asUser(write));
        EXPECT_FALSE(asUser([uid] { return readLoginInfo(uid).tokenId == "42"; }));
    }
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
