// Password ageing of a local account at the real paths in the sandbox: a
// tcb shadow file under /etc/tcb read and written by the C library's shadow
// functions, and a recording stand-in at passwd's place for hosts without
// one (the real passwd is run by the setup-auth tests).
#include <fcntl.h>
#include <shadow.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "PasswordConfig.h"
#include "SandboxSystem.h"
#include "Shell.h"
#include "core/KestrixException.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::readText;
using KestrixTest::writeText;

const std::string kLogin = "kxtcb";
const fs::path kTcbDir = "/etc/tcb/" + kLogin;
const fs::path kTcbShadow = kTcbDir / "shadow";
const std::string kEntry = "kxtcb:$6$salt$hash:19000:1:99999:7:3:20000:\n";
const fs::path kPasswdCalls = "/var/lib/passwd-standin/calls";

// The system's shadow lock is free: this process can take it (the C
// library refuses a second lock in one process).
bool shadowLockFree()
{
    if (::lckpwdf() != 0) {
        return false;
    }
    ::ulckpwdf();
    return true;
}

std::string errorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const SetupError& error) {
        return error.what();
    }
    return "no error";
}

class TcbShadow : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove_all("/etc/tcb");
        writeText(kTcbShadow, kEntry);
        ASSERT_EQ(::chown(kTcbShadow.c_str(), 0, 42), 0);
        ASSERT_EQ(::chmod(kTcbShadow.c_str(), 0640), 0);
    }
    void TearDown() override
    {
        if (mounted_) {
            KestrixTest::shell("umount " + kTcbDir.string());
        }
    }

    // A file system of one small size over the user's tcb directory,
    // holding the entry and filled up to the last byte.
    void fillTheFileSystem(const std::string& entry)
    {
        KestrixTest::setUpShell("mount -t tmpfs -o size=16k,mode=0755 kestrix-small " + kTcbDir.string());
        mounted_ = true;
        writeText(kTcbShadow, entry);
        ASSERT_EQ(::chown(kTcbShadow.c_str(), 0, 42), 0);
        ASSERT_EQ(::chmod(kTcbShadow.c_str(), 0640), 0);
        const int fd = ::open((kTcbDir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(512, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    }

private:
    bool mounted_ = false;
};

struct FieldCase {
    const char* name;
    std::function<void(PasswordConfig&)> edit;
    const char* expected;
};

void PrintTo(const FieldCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class TcbShadowField : public TcbShadow, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(TcbShadowField, ChangesOnlyItsFieldAndKeepsOwnerGroupAndMode)
{
    PasswordConfig config(kLogin);
    ASSERT_EQ(config.shadowPath(), kTcbShadow);
    GetParam().edit(config);
    EXPECT_EQ(readText(kTcbShadow), GetParam().expected);
    struct stat st {};
    ASSERT_EQ(::stat(kTcbShadow.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 42u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(kTcbDir), fs::directory_iterator()), 1);
    EXPECT_TRUE(shadowLockFree());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, TcbShadowField,
    ::testing::Values(
        FieldCase{"Expired", [](PasswordConfig& c) { c.markPasswordExpired(); },
                  "kxtcb:$6$salt$hash:0:1:99999:7:3:20000:\n"},
        FieldCase{"MaximumAge", [](PasswordConfig& c) { c.setUpPasswdExpiration(30); },
                  "kxtcb:$6$salt$hash:19000:1:30:7:3:20000:\n"},
        FieldCase{"ZeroDays", [](PasswordConfig& c) { c.setUpPasswdExpiration(0); },
                  "kxtcb:$6$salt$hash:19000:1:0:7:3:20000:\n"},
        // The C library writes -1 as an empty field: no maximum.
        FieldCase{"NoMaximum", [](PasswordConfig& c) { c.setUpPasswdExpiration(-1); },
                  "kxtcb:$6$salt$hash:19000:1::7:3:20000:\n"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(TcbShadow, AFullFileSystemKeepsTheOldEntryAndFreesTheLock)
{
    // Six bytes short of a page without a maximum age; with ten digits of it
    // the entry needs a second page, which even the old entry's freed page
    // would not give.
    const std::string prefix = "kxtcb:$6$salt$";
    const std::string suffix = ":19000:1::7:3:20000:\n";
    const std::string entry = prefix + std::string(4090 - prefix.size() - suffix.size(), 'h') + suffix;
    fillTheFileSystem(entry);
    PasswordConfig config(kLogin);
    EXPECT_EQ(errorOf([&] { config.setUpPasswdExpiration(2147483647); }),
              "Can't configure password expiration: Couldn't update the shadow file");
    EXPECT_EQ(readText(kTcbShadow), entry);
    EXPECT_EQ(std::distance(fs::directory_iterator(kTcbDir), fs::directory_iterator()), 2);
    EXPECT_TRUE(shadowLockFree());
}

TEST_F(TcbShadow, AnEmptyFileIsRefusedAndLeavesTheLockFree)
{
    writeText(kTcbShadow, "");
    PasswordConfig config(kLogin);
    EXPECT_EQ(errorOf([&] { config.setUpPasswdExpiration(30); }),
              "Can't configure password expiration: Couldn't read the shadow file");
    EXPECT_EQ(readText(kTcbShadow), "");
    EXPECT_TRUE(shadowLockFree());
}

// passwd's place taken by a script that writes each argument on a line of
// its own and exits with the status in the file "status".
class PasswdProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove_all("/etc/tcb");
        fs::remove_all(kPasswdCalls.parent_path());
        fs::create_directories(kPasswdCalls.parent_path());
        passwd_.emplace("/usr/bin/passwd",
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + kPasswdCalls.string() +
                            "\necho 'passwd: said on standard error' >&2\n"
                            "exit $(cat " + (kPasswdCalls.parent_path() / "status").string() + " 2>/dev/null || echo 0)\n");
    }

    static std::string calls() { return fs::exists(kPasswdCalls) ? readText(kPasswdCalls) : std::string(); }

    std::optional<KestrixTest::ReplacedProgram> passwd_;
};

TEST_F(PasswdProgram, ALoginWithShellCharactersIsOneArgument)
{
    const std::string login = "a b;touch /tmp/kx-owned $(id)";
    // A directory at the tcb path is no tcb file.
    fs::create_directories("/etc/tcb/" + login + "/shadow");
    PasswordConfig config(login);
    EXPECT_TRUE(config.shadowPath().empty());
    config.markPasswordExpired();
    config.setUpPasswdExpiration(-5);
    EXPECT_EQ(calls(), "-e\n" + login + "\n-x\n-5\n" + login + "\n");
    EXPECT_FALSE(fs::exists("/tmp/kx-owned"));
}

TEST_F(PasswdProgram, ANonZeroExitIsTheFailureOfEachEdit)
{
    writeText(kPasswdCalls.parent_path() / "status", "3\n");
    PasswordConfig config("kxnobody");
    EXPECT_EQ(errorOf([&] { config.markPasswordExpired(); }),
              "Couldn't mark the user's password as expired: passwd command failed");
    EXPECT_EQ(errorOf([&] { config.setUpPasswdExpiration(30); }),
              "Can't configure password expiration: The passwd command failed");
}

} // namespace
} // namespace Kestrix
