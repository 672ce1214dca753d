// The nested services that pam_kestrix runs by name, at their real paths in
// the sandbox: their bytes and modes against golden files, the host's
// password stack that the local service copies its options from, and the
// failures that leave nothing behind.
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "CaptureFd.h"
#include "FileModes.h"
#include "SandboxSystem.h"
#include "Shell.h"
#include "configurators/PamConfigInjector.h"
#include "core/KestrixException.h"

namespace Kestrix::details {
namespace {

namespace fs = std::filesystem;
using KestrixTest::modeOf;
using KestrixTest::readText;
using KestrixTest::writeText;

// Checks the service files the injector writes, first through localPasswdServiceFor, which turns
// the text of a password stack into the local service, and then through whole runs on the
// sandbox's /etc/pam.d. The injector takes its password stack from the first existing file of
// system-auth-local-only, common-password and system-auth, in that order. SetUp deletes these
// three, so a test creates just the ones it needs before it configures. Results are compared with
// golden files for bytes and with 0444 for the mode.
std::string golden(const std::string& name) { return readText(fs::path(KESTRIX_PAM_GOLDEN) / name); }

const char* const kLocalOnly = "/etc/pam.d/system-auth-local-only";
const char* const kCommonPassword = "/etc/pam.d/common-password";
const char* const kSystemAuth = "/etc/pam.d/system-auth";

struct PasswordStackCase {
    const char* name;
    std::string stack;
    const char* goldenFile;
};

class LocalPasswdService : public ::testing::TestWithParam<PasswordStackCase> {};

TEST_P(LocalPasswdService, FollowsTheHostsPasswordLine)
{
    EXPECT_EQ(localPasswdServiceFor(GetParam().stack), golden(GetParam().goldenFile));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, LocalPasswdService,
    ::testing::Values(
        // The deleted words leave their blanks behind.
        PasswordStackCase{"UnixWithOptions",
                          "password\trequisite\tpam_pwquality.so retry=3\n"
                          "password [success=1 default=ignore] pam_unix.so obscure use_authtok try_first_pass sha512\n"
                          "password requisite pam_deny.so\n",
                          "kestrix-local-passwd.unix"},
        PasswordStackCase{"UnixBare", "auth required pam_unix.so nullok\npassword required pam_unix.so\n",
                          "kestrix-local-passwd.unix-bare"},
        PasswordStackCase{"Tcb", "password required pam_tcb.so\n", "kestrix-local-passwd.tcb"},
        // The last module of the line counts.
        PasswordStackCase{"LastModuleOfTheLine", "password required pam_unix.so pam_tcb.so\n",
                          "kestrix-local-passwd.tcb"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Both the line type and the module have to fit: pam_unix on an auth line does not count, nor does
// a password line with another module. Empty text and a commented-out line fail in the same way.
TEST(LocalPasswdServiceFor, NoPasswordLineWithUnixOrTcbFails)
{
    for (const std::string stack : {"auth required pam_unix.so\n", "password required pam_sss.so\n", "",
                                    "# password required pam_unix.so\n"}) {
        EXPECT_THROW(localPasswdServiceFor(stack), ConfigurationError) << stack;
    }
}

// The injector at the real paths: the sandbox's /etc starts as the host's.
class PamConfigInjectorAtHost : public ::testing::Test {
protected:
    // Leaves no candidate stack in place, so the host's own files cannot decide a test. A
    // candidate that does not exist is simply passed over.
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        for (const char* candidate : {kLocalOnly, kCommonPassword, kSystemAuth}) {
            fs::remove(candidate);
        }
    }

    // A failed ASSERT leaves only this helper; the calling test goes on.
    static void expectServices(const std::string& localGolden)
    {
        // The golden name is passed as a C string so that the three pairs have one type, which the
        // braced list needs. The string outlives the loop, so the pointer stays valid.
        for (const auto& [path, file] : {std::pair{"/etc/pam.d/kestrix-sss-passwd", "kestrix-sss-passwd"},
                                         std::pair{"/etc/pam.d/kestrix-sss-cert", "kestrix-sss-cert"},
                                         std::pair{"/etc/pam.d/kestrix-local-passwd", localGolden.c_str()}}) {
            ASSERT_TRUE(fs::exists(path)) << path;
            EXPECT_EQ(readText(path), golden(file)) << path;
            EXPECT_EQ(modeOf(path), 0444u) << path;
        }
    }

    static void expectNoServices()
    {
        for (const char* path :
             {"/etc/pam.d/kestrix-sss-passwd", "/etc/pam.d/kestrix-sss-cert", "/etc/pam.d/kestrix-local-passwd"}) {
            EXPECT_FALSE(fs::exists(path)) << path;
        }
    }

    PamConfigInjector injector_;
};

TEST_F(PamConfigInjectorAtHost, WritesTheThreeServicesReadOnlyAndTakesThemBack)
{
    writeText(kCommonPassword, "password [success=1 default=ignore] pam_unix.so obscure use_authtok try_first_pass "
                               "sha512\npassword requisite pam_deny.so\n");
    injector_.configureWithRollback();
    expectServices("kestrix-local-passwd.unix");
    // Twice is once: the old read-only files are replaced.
    injector_.configureWithRollback();
    expectServices("kestrix-local-passwd.unix");

    injector_.runUnconfigure();
    expectNoServices();
    // Unconfigure must accept that its files are already gone, since it also runs ahead of a first
    // configure.
    EXPECT_NO_THROW(injector_.runUnconfigure());
}

// Only the local-only stack names pam_tcb, so the tcb golden file proves which of the three was
// read.
TEST_F(PamConfigInjectorAtHost, TheLocalOnlyStackComesFirst)
{
    writeText(kCommonPassword, "password required pam_unix.so obscure\n");
    writeText(kSystemAuth, "password required pam_unix.so obscure\n");
    writeText(kLocalOnly, "password required pam_tcb.so\n");
    injector_.runConfigure();
    expectServices("kestrix-local-passwd.tcb");
}

// The modules differ on purpose: reading system-auth first would give the tcb service instead of
// the unix one.
TEST_F(PamConfigInjectorAtHost, CommonPasswordComesBeforeSystemAuth)
{
    writeText(kSystemAuth, "password required pam_tcb.so\n");
    writeText(kCommonPassword, "password [success=1 default=ignore] pam_unix.so obscure use_authtok try_first_pass "
                               "sha512\n");
    injector_.runConfigure();
    expectServices("kestrix-local-passwd.unix");
}

TEST_F(PamConfigInjectorAtHost, FailuresAreRolledBack)
{
    struct Case {
        const char* name;
        // Runs after SetUp has cleared the candidates, so the files it writes are the only
        // password stacks of the case.
        std::function<void()> prepare;
        const char* message;
    };
    const Case cases[] = {
        // The chosen file decides, even when a later one would match.
        {"chosen file without a password line",
         [] {
             writeText(kLocalOnly, "auth required pam_unix.so\n");
             writeText(kCommonPassword, "password required pam_unix.so\n");
         },
         "Couldn't find a password section with pam_tcb or pam_unix in pam configs"},
        {"no password stack", [] {}, "Couldn't find the pam config with passwords"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Without this the stacks written by the first case would still be there, and the second
        // would not find the host without a password stack.
        SetUp();
        testCase.prepare();
        KestrixTest::CaptureFd errors(2, KestrixTest::CaptureFd::Target::File);
        try {
            injector_.configureWithRollback();
            ADD_FAILURE() << "configure succeeded";
        } catch (const ConfigurationError& error) {
            EXPECT_STREQ(error.what(), testCase.message);
        }
        // None of the three services may remain, including the two whose content does not depend
        // on the password stack.
        expectNoServices();
    }
}

} // namespace
} // namespace Kestrix::details
