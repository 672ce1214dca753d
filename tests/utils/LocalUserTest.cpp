// Local accounts made with useradd and chage inside the sandbox: existence,
// expiry by the shadow entry, administrator rights through the real sudo
// with drop-ins, and a child process that runs under such an account.
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Shell.h"
#include "utils/Environment.h"
#include "utils/FileDescriptor.h"
#include "utils/LocalUser.h"
#include "utils/Process.h"

namespace {

using KestrixTest::setUpShell;

// Whole days since 1970-01-01 in UTC, the unit of the expiry field in the shadow file and of a
// plain number given to chage -E. A time of 172799 seconds gives day 1, and 172800 gives day 2.
long today() { return static_cast<long>(std::time(nullptr)) / 86400; }

// The accounts go into the system's own user, group and sudoers files, so outside the sandbox
// nothing is created.
class LocalAccounts : public ::testing::Test {
protected:
    // Runs once for each suite derived from this fixture; the accounts are
    // made once.
    static void SetUpTestSuite()
    {
        // One flag serves all suites derived from this fixture, since they share this function.
        // Without it the second suite would run groupadd and useradd for names that already exist,
        // and those commands would fail.
        static bool prepared = false;
        if (prepared || !KestrixTest::insideSandbox()) {
            return;
        }
        // Set before the commands run, so a setup that fails halfway is not tried again by the
        // next suite.
        prepared = true;
        setUpShell("groupadd kxextra1 && groupadd kxextra2 && useradd -M -G kxextra1,kxextra2 kxgroups");
        setUpShell("useradd -M kxsudopw && useradd -M kxsudonopw && useradd -M kxsudonone");
        // The first account has primary group 0 with an ordinary uid; the second shares uid 0 with
        // root, which useradd allows only with -o.
        setUpShell("useradd -M -g 0 kxgidzero && useradd -M -o -u 0 kxuidzero");
        // Both accounts may run everything through sudo, one after giving a password and one
        // without; kxsudonone gets no rule at all.
        setUpShell("echo 'kxsudopw ALL=(ALL) ALL' > /etc/sudoers.d/kxsudopw"
                   " && echo 'kxsudonopw ALL=(ALL) NOPASSWD: ALL' > /etc/sudoers.d/kxsudonopw"
                   " && chmod 0440 /etc/sudoers.d/kxsudopw /etc/sudoers.d/kxsudonopw");
        // Here the right comes from the group: the % makes the rule apply to members of kxadmins,
        // and the account itself is named in no rule.
        setUpShell("groupadd kxadmins && useradd -M -G kxadmins kxsudogroup"
                   " && echo '%kxadmins ALL=(ALL:ALL) ALL' > /etc/sudoers.d/kxadmins"
                   " && chmod 0440 /etc/sudoers.d/kxadmins");
        // An account counts as expired from its expiry day on, so today is the first expired value
        // and tomorrow, in the next line, the last one that is not.
        setUpShell("useradd -M kxexpired && chage -E " + std::to_string(today()) + " kxexpired");
        setUpShell("useradd -M kxexpiring && chage -E " + std::to_string(today() + 1) + " kxexpiring");
        // For chage, -1 takes the expiry date away.
        setUpShell("useradd -M kxnoexpiry && chage -E -1 kxnoexpiry");
        // Without a shadow entry: one whose passwd entry sends there, one
        // that keeps no password in the shadow database.
        setUpShell("useradd -M kxshadowlost && sed -i '/^kxshadowlost:/d' /etc/shadow");
        // The x in the password field of passwd is what points to the shadow file. Replacing it
        // with * makes the missing shadow line consistent, whereas kxshadowlost keeps its x and so
        // points to a line that is gone.
        setUpShell("useradd -M kxnoshadow && sed -i '/^kxnoshadow:/d' /etc/shadow"
                   " && sed -i 's/^kxnoshadow:x:/kxnoshadow:*:/' /etc/passwd");
    }

    // SUDO_USER alters the answer of isAdministrator, so a value inherited from the caller of the
    // test program must not reach a test.
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        ::unsetenv("SUDO_USER");
    }

    void TearDown() override { ::unsetenv("SUDO_USER"); }
};

TEST_F(LocalAccounts, ExistsOnlyForAccountsOfTheHost)
{
    EXPECT_TRUE(Utils::LocalUser("root").exists());
    EXPECT_TRUE(Utils::LocalUser("kxsudopw").exists());
    EXPECT_FALSE(Utils::LocalUser("kx-no-such-user").exists());
}

struct ExpiryCase {
    const char* login;
    bool expired;
};

// The parameter comes in through WithParamInterface because TestWithParam would add a second
// ::testing::Test base beside the one from LocalAccounts.
class AccountExpiry : public LocalAccounts, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(AccountExpiry, FollowsTheShadowEntry)
{
    EXPECT_EQ(Utils::LocalUser(GetParam().login).isExpired(), GetParam().expired);
}

INSTANTIATE_TEST_SUITE_P(Accounts, AccountExpiry,
                         ::testing::Values(ExpiryCase{"kxexpired", true},   // expiry day is today
                                           ExpiryCase{"kxexpiring", false}, // tomorrow
                                           ExpiryCase{"kxnoexpiry", false}));

// Without a shadow entry there is no date to judge by, so the call throws instead of answering
// true or false.
TEST_F(LocalAccounts, ExpiryOfAnUnknownUserIsAnError)
{
    try {
        Utils::LocalUser("kx-no-such-user").isExpired();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Couldn't find the user in the shadow file");
    }
}

// Only "no such entry" of an account that keeps no password there reads as
// an account without a shadow; every other failure of the lookup throws.
TEST_F(LocalAccounts, StandingTakesOnlyNoSuchEntryForNone)
{
    // An account with an ordinary shadow entry gives a value, and the expiry day of today is
    // visible in it.
    const auto standing = Utils::LocalUser("kxexpired").standing();
    ASSERT_TRUE(standing.has_value());
    EXPECT_TRUE(standing->expired);
    // This account has no shadow line and says so in passwd; it still has a standing, neither
    // expired nor locked.
    const auto withoutShadow = Utils::LocalUser("kxnoshadow").standing();
    ASSERT_TRUE(withoutShadow.has_value());
    EXPECT_FALSE(withoutShadow->expired);
    EXPECT_FALSE(withoutShadow->locked);

    // Its passwd entry still refers to the shadow file, so the missing line is an error and not an
    // account without a shadow.
    EXPECT_THROW(Utils::LocalUser("kxshadowlost").standing(), std::runtime_error);
    // No descriptor left for the shadow file: the files module fails, and
    // the NSS modules after it say "no such entry".
    std::vector<Utils::FileDescriptor> taken;
    // Opens /dev/null until the process has no descriptor left. The vector owns the open ones and
    // keeps them open; the loop ends at the first open that fails.
    for (Utils::FileDescriptor fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); fd;
         fd = Utils::FileDescriptor(::open("/dev/null", O_RDONLY | O_CLOEXEC))) {
        taken.push_back(std::move(fd));
    }
    // Saved at once, since later calls may overwrite errno.
    const int openError = errno;
    std::string failure;
    try {
        Utils::LocalUser("kxexpired").standing();
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    // Gives the descriptors back before anything is asserted, so that reporting a failure and the
    // tests that follow can open files again.
    taken.clear();
    // Shows that the loop ended at the limit of the process; with another reason, such as a
    // missing /dev/null, the lookup above would not have run short of descriptors.
    ASSERT_EQ(openError, EMFILE);
    // rfind with position 0 looks for the text only at the very start, so 0 means that the message
    // begins with it. If nothing was thrown the string is empty and the result is npos.
    EXPECT_EQ(failure.rfind("Couldn't read the shadow entry of kxexpired: ", 0), 0u) << failure;
}

struct AdministratorCase {
    const char* login;
    bool administrator;
};

class Administrator : public LocalAccounts, public ::testing::WithParamInterface<AdministratorCase> {};

TEST_P(Administrator, IsRootOrAcceptedBySudo)
{
    EXPECT_EQ(Utils::LocalUser(GetParam().login).isAdministrator(), GetParam().administrator);
}

// The expected answers cover each way to the right: uid 0, primary group 0, a personal sudo rule
// with or without a password, and a rule for a group. An account without a rule and a name without
// an account are both a plain false, not an error.
INSTANTIATE_TEST_SUITE_P(Accounts, Administrator,
                         ::testing::Values(AdministratorCase{"root", true}, AdministratorCase{"kxuidzero", true},
                                           AdministratorCase{"kxgidzero", true},
                                           AdministratorCase{"kxsudopw", true},
                                           AdministratorCase{"kxsudonopw", true},
                                           AdministratorCase{"kxsudogroup", true},
                                           AdministratorCase{"kxsudonone", false},
                                           AdministratorCase{"kx-no-such-user", false}));

// The caller's language settings, which outrank LANG and which sudo keeps,
// decide nothing: sudo's translations are installed here.
class AdministratorInAnyLanguage : public LocalAccounts,
                                   public ::testing::WithParamInterface<std::vector<std::pair<const char*, const char*>>> {
protected:
    // The base runs first for its sandbox check, and the language variables are set after it.
    void SetUp() override
    {
        LocalAccounts::SetUp();
        for (const auto& [name, value] : GetParam()) {
            ::setenv(name, value, 1);
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : GetParam()) {
            ::unsetenv(name);
        }
        LocalAccounts::TearDown();
    }
};

// Accepted and refused accounts are both asked, so neither a translated refusal nor a translated
// password request can pass unnoticed by giving the same answer for everyone.
TEST_P(AdministratorInAnyLanguage, IsDecidedAsInTheCLocale)
{
    EXPECT_TRUE(Utils::LocalUser("kxsudopw").isAdministrator());
    EXPECT_TRUE(Utils::LocalUser("kxsudonopw").isAdministrator());
    EXPECT_TRUE(Utils::LocalUser("kxsudogroup").isAdministrator());
    EXPECT_FALSE(Utils::LocalUser("kxsudonone").isAdministrator());
}

// LANGUAGE picks the translation, and each set names the locale through another variable: LC_ALL,
// LC_MESSAGES or LANG. The value fr:de is a list that is tried from left to right.
INSTANTIATE_TEST_SUITE_P(
    Languages, AdministratorInAnyLanguage,
    ::testing::Values(std::vector<std::pair<const char*, const char*>>{{"LANGUAGE", "de"}, {"LC_ALL", "C.UTF-8"}},
                      std::vector<std::pair<const char*, const char*>>{{"LANGUAGE", "uk"},
                                                                        {"LC_MESSAGES", "C.UTF-8"}},
                      std::vector<std::pair<const char*, const char*>>{{"LANGUAGE", "fr:de"}, {"LANG", "C.UTF-8"}}));

// A sudo that gives no answer, or none it knows, decides nothing either.
TEST_F(LocalAccounts, SudoWithoutAClearAnswerInTimeIsAnError)
{
    setUpShell("mv /usr/bin/sudo /usr/bin/sudo.kxreal");
    // The destructor puts the real sudo back on every way out of the test, including the return
    // inside FAIL and an unexpected exception; without it the later tests would ask the stub.
    struct Restore {
        ~Restore()
        {
            const int status = ::system("mv -f /usr/bin/sudo.kxreal /usr/bin/sudo");
            static_cast<void>(status);
        }
    } restore;
    // The first stub stays silent for a minute, so the call has to give up by itself. The second
    // ends with code 1, as a refusal might, but with a text that says nothing about the user's
    // rights.
    for (const char* script : {"exec sleep 60", "echo 'sudo: unable to resolve host' >&2; exit 1"}) {
        // The shell's printf fills %s with the script in double quotes, so the single quotes
        // inside the second script stay as they are. The first one gives a file with the two lines
        // "#!/bin/sh" and "exec sleep 60".
        setUpShell(std::string("printf '#!/bin/sh\\n%s\\n' \"") + script +
                   "\" > /usr/bin/sudo && chmod 0755 /usr/bin/sudo");
        try {
            Utils::LocalUser("kxsudonone").isAdministrator();
            FAIL() << "no exception for: " << script;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Couldn't find out whether kxsudonone may use sudo: ", 0), 0u)
                << e.what();
        }
    }
}

TEST_F(LocalAccounts, SudoUserCountsOnlyForTheUserItNames)
{
    ::setenv("SUDO_USER", "kxsudonone", 1);
    // No sudo rule names this account, so the yes comes from SUDO_USER alone.
    EXPECT_TRUE(Utils::LocalUser("kxsudonone").isAdministrator());
    ::setenv("SUDO_USER", "kxsudopw", 1);
    // The variable now names someone who may use sudo, but that says nothing about the account
    // being asked about.
    EXPECT_FALSE(Utils::LocalUser("kxsudonone").isAdministrator());
}

// Turns the output of id -G into a set, so order and repeats do not matter: "1001 1002 1001" gives
// {1001, 1002}. Reading stops at the first word that is not a number, and an empty line gives an
// empty set.
std::set<gid_t> groupsOf(const std::string& line)
{
    std::set<gid_t> groups;
    std::istringstream numbers(line);
    for (gid_t group = 0; numbers >> group;) {
        groups.insert(group);
    }
    return groups;
}

TEST_F(LocalAccounts, AChildRunsUnderTheUserWithItsGroups)
{
    const passwd user = Utils::getPasswdEntry(::getpwnam("kxgroups")->pw_uid);
    // The primary group and both extra groups, and nothing else: a child that kept groups of the
    // root caller would show more than these.
    const std::set<gid_t> expected{user.pw_gid, ::getgrnam("kxextra1")->gr_gid, ::getgrnam("kxextra2")->gr_gid};
    // The three commands print one line each, which the three readLine calls below take in the
    // same order.
    Utils::Process child("sh", {"-c", "id -u; id -g; id -G"}, user.pw_uid, user.pw_gid, true);
    EXPECT_EQ(child.readLine(), std::to_string(user.pw_uid));
    EXPECT_EQ(child.readLine(), std::to_string(user.pw_gid));
    EXPECT_EQ(groupsOf(child.readLine()), expected);
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(LocalAccounts, AChildForAUidWithoutAccountEndsWithTheReason)
{
    // The constructor does not throw for a uid without an account; the reason arrives on the
    // child's error output, followed by exit code 1.
    Utils::Process child("true", {}, 4242424, 4242424, true);
    EXPECT_EQ(child.readAllErrors().rfind("Can't get username by uid: ", 0), 0u);
    EXPECT_EQ(child.wait(), 1);
}

TEST(PasswdEntry, GivesTheRecordOrRaises)
{
    EXPECT_STREQ(Utils::getPasswdEntry(0).pw_name, "root");
    try {
        Utils::getPasswdEntry(4242424);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Couldn't get passwd info");
    }
}

TEST(Environment, UnsetAndEmptyVariablesReadTheSame)
{
    ::unsetenv("KESTRIX_TEST_VARIABLE");
    EXPECT_EQ(Utils::getEnv("KESTRIX_TEST_VARIABLE"), "");
    ::setenv("KESTRIX_TEST_VARIABLE", "", 1);
    // An empty variable and a missing one give the same empty string, so callers of getEnv cannot
    // tell them apart.
    EXPECT_EQ(Utils::getEnv("KESTRIX_TEST_VARIABLE"), "");
    ::setenv("KESTRIX_TEST_VARIABLE", "value", 1);
    EXPECT_EQ(Utils::getEnv("KESTRIX_TEST_VARIABLE"), "value");
    ::unsetenv("KESTRIX_TEST_VARIABLE");
}

TEST(Environment, RuntimeDirectoryFallsBackToTheUid)
{
    ::setenv("XDG_RUNTIME_DIR", "/run/user/777", 1);
    EXPECT_EQ(Utils::getRuntimeDir(), "/run/user/777");
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    // An empty XDG_RUNTIME_DIR counts as unset, so the path is built from the real uid: for uid
    // 1000 it is /run/user/1000.
    EXPECT_EQ(Utils::getRuntimeDir(), "/run/user/" + std::to_string(::getuid()));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(Utils::getRuntimeDir(), "/run/user/" + std::to_string(::getuid()));
}

} // namespace
