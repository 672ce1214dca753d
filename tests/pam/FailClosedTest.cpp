// The logon of an account that demands the token fails closed whatever
// breaks on the host: the suite's own files, the login information's place.
// The password alone never logs the account on, the password-only control
// account of the same host shows when the stack's password road is open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "AuthenticationFixture.h"
#include "SandboxSystem.h"
#include "logininfo/LoginInfoStore.h"

namespace {

using namespace AuthTest;
using AuthTest::PrintTo;

constexpr const char* kControlUser = "kxplain";
const fs::path kConfig = Kestrix::kGlobalConfigPath;
const fs::path kRecords = Kestrix::kLocalAuthDescPath;

fs::path userDir()
{
    return fs::path("/run/user/kestrix") / std::to_string(userId());
}

// The user's directory as earlier versions left it: the user's own, mode
// 0744, with something planted where the record goes.
void plantInUsersDir(const std::function<void(const fs::path&)>& plant)
{
    fs::create_directories(userDir());
    ASSERT_EQ(::chown(userDir().c_str(), userId(), ::getpwnam(kUser)->pw_gid), 0);
    ASSERT_EQ(::chmod(userDir().c_str(), 0744), 0);
    plant(userDir() / "login_info");
}

// The suite's file at the path made into something only root's own
// regular files are not.
void plantFifo(const fs::path& path)
{
    fs::remove_all(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

void linkToACopy(const fs::path& path)
{
    const fs::path copy = path.string() + ".copy";
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    fs::remove(path);
    fs::create_symlink(copy, path);
}

void giveToControlUser(const fs::path& path)
{
    const passwd* entry = ::getpwnam(kControlUser);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(::chown(path.c_str(), entry->pw_uid, entry->pw_gid), 0);
}

void setMode(const fs::path& path, mode_t mode)
{
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// The records' own text as the writer never writes it.
void replaceRecords(const std::string& text)
{
    const std::string records = KestrixTest::readText(kRecords);
    KestrixTest::writeText(kRecords, text.empty() ? text : text + records.substr(records.find('[')));
}

std::string topLevelOf(const std::string& wrapped)
{
    const std::string records = KestrixTest::readText(kRecords);
    const std::string list = records.substr(records.find('['));
    const std::string object = list.substr(1, list.size() - 2);
    return "// banner\n" + std::string(wrapped == "object" ? "{\"a\":" + object + "}" : wrapped);
}

struct BreakCase {
    const char* name;
    std::function<void()> breakHost;
    // The file the module's failure line names, if any.
    const char* named;
    // Nothing of the token's road is broken: the right PIN logs on.
    bool pinPasses;
};

class FailClosed : public Authentication, public ::testing::WithParamInterface<BreakCase> {
protected:
    static void SetUpTestSuite()
    {
        Authentication::SetUpTestSuite();
        if (KestrixTest::insideSandbox()) {
            ensureUser(kControlUser);
        }
    }

    void SetUp() override
    {
        Authentication::SetUp();
        // What an earlier case left in place of the files.
        fs::remove_all(kConfig);
        fs::remove_all(kRecords);
        fs::remove_all(Kestrix::kCaCertificatesPath);
    }
};

TEST_P(FailClosed, ThePasswordAloneNeverLogsOnAnAccountThatDemandsTheToken)
{
    const BreakCase& testCase = GetParam();
    registerAccount(kCertOnly);
    testCase.breakHost();

    const std::size_t earlier = KestrixTest::LogCollector::records().size();
    // An empty PIN, then the password wherever it is asked for.
    const Outcome passwordAlone = authenticate({"", kPassword, kPassword}, "login");
    EXPECT_NE(passwordAlone.result, PAM_SUCCESS);
    if (testCase.named != nullptr) {
        EXPECT_EQ(passwordAlone.result, PAM_SERVICE_ERR);
        EXPECT_THAT(passwordAlone.errors, ElementsAre(kContactAdministrator));
        const std::string line = KestrixTest::LogCollector::recordHolding("with error code PAM_SERVICE_ERR", earlier);
        EXPECT_THAT(line, ::testing::HasSubstr(std::string("Can't read ") + testCase.named + ": "));
    }
    EXPECT_NE(authenticate({kWrongPin, kPassword, kPassword}, "login").result, PAM_SUCCESS);
    EXPECT_NE(authenticate({kPassword, kPassword, kPassword}, "login").result, PAM_SUCCESS);

    const Outcome withPin = authenticate({kPin}, "login");
    if (testCase.pinPasses) {
        EXPECT_EQ(withPin.result, PAM_SUCCESS);
        EXPECT_EQ(loginInfo(), kLoginInfo);
        EXPECT_EQ(Kestrix::readLoginInfo(userId()).tokenId, kTokenId);
    } else {
        EXPECT_NE(withPin.result, PAM_SUCCESS);
        EXPECT_EQ(loginInfo(), std::nullopt);
    }
    // Nothing is written through what the user planted.
    EXPECT_FALSE(fs::exists(fs::symlink_status("/etc/login_info")));
    // The password-only account passes while the suite can read its files,
    // and waits for the administrator's mend otherwise.
    const Outcome control = authenticate({kPassword, kPassword}, "login", kControlUser);
    EXPECT_EQ(control.result, testCase.named == nullptr ? PAM_SUCCESS : PAM_SERVICE_ERR);
}

INSTANTIATE_TEST_SUITE_P(
    Host, FailClosed,
    ::testing::Values(
        BreakCase{"Nothing", [] {}, nullptr, true},
        BreakCase{"ConfigurationCorrupted", [] { KestrixTest::writeText(kConfig, "{\"host_id\": "); },
                  Kestrix::kGlobalConfigPath, false},
        BreakCase{"ConfigurationRemoved", [] { fs::remove(kConfig); }, Kestrix::kGlobalConfigPath, false},
        BreakCase{"ConfigurationDirectory",
                  [] {
                      fs::remove(kConfig);
                      fs::create_directory(kConfig);
                  },
                  Kestrix::kGlobalConfigPath, false},
        BreakCase{"ConfigurationDanglingLink",
                  [] {
                      fs::remove(kConfig);
                      fs::create_symlink("/etc/kestrix/gone", kConfig);
                  },
                  Kestrix::kGlobalConfigPath, false},
        BreakCase{"RecordsCorrupted", [] { KestrixTest::writeText(kRecords, "[{\"login\": "); },
                  Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsRemoved", [] { fs::remove(kRecords); }, Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsDirectory",
                  [] {
                      fs::remove(kRecords);
                      fs::create_directory(kRecords);
                  },
                  Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsDanglingLink",
                  [] {
                      fs::remove(kRecords);
                      fs::create_symlink("/etc/kestrix/gone", kRecords);
                  },
                  Kestrix::kLocalAuthDescPath, false},
        // Records whose top level is not the writer's list.
        BreakCase{"RecordsNull", [] { KestrixTest::writeText(kRecords, topLevelOf("null")); },
                  Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsInAnObject", [] { KestrixTest::writeText(kRecords, topLevelOf("object")); },
                  Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsANumber", [] { KestrixTest::writeText(kRecords, topLevelOf("7")); },
                  Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsAString", [] { KestrixTest::writeText(kRecords, topLevelOf("\"kxuser\"")); },
                  Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsEmpty", [] { replaceRecords(""); }, Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsNotUtf8", [] { replaceRecords("\xff\xfe"); }, Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsHuge",
                  [] {
                      const std::string records = KestrixTest::readText(kRecords);
                      KestrixTest::writeText(kRecords, records + std::string(17 * 1024 * 1024, ' '));
                  },
                  Kestrix::kLocalAuthDescPath, false},
        // Records that no logon may wait for or take from anyone but root.
        BreakCase{"RecordsFifo", [] { plantFifo(kRecords); }, Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsLinkToACopy", [] { linkToACopy(kRecords); }, Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsOfAnotherOwner", [] { giveToControlUser(kRecords); }, Kestrix::kLocalAuthDescPath,
                  false},
        BreakCase{"RecordsGroupWritable", [] { setMode(kRecords, 0664); }, Kestrix::kLocalAuthDescPath, false},
        BreakCase{"RecordsWorldWritable", [] { setMode(kRecords, 0646); }, Kestrix::kLocalAuthDescPath, false},
        BreakCase{"ConfigurationFifo", [] { plantFifo(kConfig); }, Kestrix::kGlobalConfigPath, false},
        BreakCase{"ConfigurationLinkToACopy", [] { linkToACopy(kConfig); }, Kestrix::kGlobalConfigPath, false},
        BreakCase{"ConfigurationOfAnotherOwner", [] { giveToControlUser(kConfig); }, Kestrix::kGlobalConfigPath,
                  false},
        BreakCase{"ConfigurationWorldWritable", [] { setMode(kConfig, 0666); }, Kestrix::kGlobalConfigPath,
                  false},
        BreakCase{"CaCertificatesFifo", [] { plantFifo(Kestrix::kCaCertificatesPath); }, Kestrix::kGlobalConfigPath,
                  false},
        // What the user can leave in a directory of the user's own.
        BreakCase{"DirectoryAtTheRecordsPath",
                  [] { plantInUsersDir([](const fs::path& path) { fs::create_directories(path / "inner"); }); },
                  nullptr, true},
        BreakCase{"FileAtTheRecordsPath",
                  [] { plantInUsersDir([](const fs::path& path) { KestrixTest::writeText(path, "{}"); }); }, nullptr,
                  true},
        BreakCase{"LinkAtTheRecordsPath",
                  [] { plantInUsersDir([](const fs::path& path) { fs::create_symlink("/etc/shadow", path); }); },
                  nullptr, true},
        BreakCase{"LinkInPlaceOfTheUsersDirectory",
                  [] {
                      fs::create_directories("/run/user/kestrix");
                      fs::create_symlink("/etc", userDir());
                  },
                  nullptr, true}),
    [](const ::testing::TestParamInfo<BreakCase>& testCase) { return std::string(testCase.param.name); });

} // namespace

namespace {

// Account management after the token's authentication.
class AccountAfterToken : public Authentication {};

struct StandingCase {
    const char* name;
    const char* command;
    int result;
};

// An account that the system refuses is refused with the right PIN too.
TEST_F(AccountAfterToken, AnExpiredOrLockedAccountIsRefusedWithTheToken)
{
    registerAccount(kCertOnly);
    for (const StandingCase& testCase : {StandingCase{"expired", "chage -E 0 ", PAM_ACCT_EXPIRED},
                                         StandingCase{"locked", "usermod -L ", PAM_PERM_DENIED},
                                         StandingCase{"inactive", "chage -d 1 -M 1 -I 1 ", PAM_ACCT_EXPIRED}}) {
        SCOPED_TRACE(testCase.name);
        KestrixTest::setUpShell("env -u LD_PRELOAD -u PAM_WRAPPER " + std::string(testCase.command) + kUser);
        Conversation conversation({kPin});
        PamTransaction transaction("login", kUser, conversation);
        ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
        EXPECT_EQ(transaction.acctMgmt(), testCase.result);
        EXPECT_EQ(conversation.errors.size(), 1u);
        // Back to a usable account.
        KestrixTest::setUpShell("env -u LD_PRELOAD -u PAM_WRAPPER sh -c 'chage -E -1 -I -1 -M 99999 -d 20000 " +
                                std::string(kUser) + " && usermod -U " + kUser + "'");
        Conversation again({kPin});
        PamTransaction usable("login", kUser, again);
        ASSERT_EQ(usable.authenticate(), PAM_SUCCESS);
        EXPECT_EQ(usable.acctMgmt(), PAM_SUCCESS);
    }
}

// The token's login belongs to the process: a second transaction whose
// authentication went by the password finds it logged in, and must not take
// it for its own.
TEST_F(AccountAfterToken, AnotherTransactionsTokenLoginPassesNothing)
{
    registerAccount(kCertAndPass);
    Conversation tokenConversation({kPin});
    PamTransaction withToken(kDirectService, kUser, tokenConversation);
    ASSERT_EQ(withToken.authenticate(), PAM_SUCCESS);

    Conversation passwordConversation({"", kPassword});
    PamTransaction withPassword("login", kUser, passwordConversation);
    ASSERT_EQ(withPassword.authenticate(), PAM_SUCCESS);
    Conversation directConversation({""});
    PamTransaction direct(kDirectService, kUser, directConversation);
    EXPECT_EQ(direct.authenticate(), kIgnored);
    EXPECT_EQ(direct.acctMgmt(), kIgnored);
    EXPECT_EQ(withToken.acctMgmt(), PAM_SUCCESS);
}

// The token proved the account that authenticated; a module of the stack
// that renames PAM_USER afterwards gets a refusal for the other account.
TEST_F(AccountAfterToken, ARenamedUserIsRefused)
{
    registerAccount(kCertOnly);
    Conversation conversation({kPin});
    PamTransaction transaction("kx-renamed", kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_EQ(transaction.acctMgmt(), PAM_PERM_DENIED);
    EXPECT_THAT(conversation.errors, ElementsAre(kContactAdministrator));
}

} // namespace

namespace {

class TokenOddities : public Authentication {};

// A wrong PIN stays a wrong PIN when the token's counter of attempts cannot
// be read after it.
TEST_F(TokenOddities, AFailingAttemptsCounterKeepsTheWrongPin)
{
    registerAccount(kCertAndPass);
    directory().addFault("EX_2", CKR_DEVICE_ERROR, 1, 0);
    const Outcome outcome = authenticate({kWrongPin, ""}, kDirectService);
    EXPECT_EQ(outcome.result, PAM_AUTH_ERR);
    EXPECT_THAT(outcome.errors, ElementsAre("Incorrect PIN-code"));
}

// A token whose serial gives no identifier (no hexadecimal digit in it) is
// left out with a line naming its slot; the account's own token still logs
// on.
TEST_F(TokenOddities, ATokenWithoutIdentifierIsSkipped)
{
    registerAccount(kCertOnly);
    directory().addToken("odd", TestToken::Presets::vondrelQuill3("SPARE-SLOT"));
    directory().insert(1, "odd");
    const std::size_t earlier = KestrixTest::LogCollector::records().size();
    EXPECT_EQ(authenticate({kPin}, "login").result, PAM_SUCCESS);
    EXPECT_THAT(KestrixTest::LogCollector::recordHolding("was skipped", earlier),
                ::testing::HasSubstr("Token in slot 1 was skipped: no token ID"));
}

} // namespace
