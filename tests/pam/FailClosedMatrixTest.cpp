// The fail-closed matrix: a host that kestrix-cli configured for local logon
// (the common-* stacks of pam-auth-update with the suite's profile), the
// real pam_kestrix.so at its place, the test token as the maker's library,
// and three real accounts with the same Unix password: one registered for
// the token only, one for the token or the password, and one without any
// record as the control. Each row breaks one thing; through login (run by
// root) and su (run as a setuid program is: real user nobody, effective
// user root), pamtester shows that the token-only account never logs on
// with the password alone or a wrong PIN, and with the right PIN only
// where nothing of the token's road is broken.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AccountHost.h"
#include "token/LocalUsers.h"

namespace KestrixTest {
namespace {

namespace fs = std::filesystem;

const std::string kBoth = "kxboth";
const std::string kControl = "kxplain";
const std::string kWrongPin = "24680000";
const std::string kConfig = Kestrix::kGlobalConfigPath;
const std::string kRecords = Kestrix::kLocalAuthDescPath;

struct Service {
    const char* name;
    // What starts pamtester.
    const char* starter;
};

const std::vector<Service> kServices{{"login", ""}, {"su", "setpriv --ruid 65534 --euid 0 "}};

class FailClosedHost : public AccountHost {
public:
    using AccountHost::createCertificate;

protected:
    void SetUp() override
    {
        AccountHost::SetUp();
        if (IsSkipped()) {
            return;
        }
        addUser(kBoth, "");
        addUser(kControl, "");
        const std::string first = createCertificate("only.pem");
        ASSERT_EQ(runCli({"setup-auth", "-l", kUser, "-c", first, "-p", kPin}).status, 0);
        const std::string second = createCertificate("both.pem");
        const CliRun both =
            runCli({"setup-auth", "-l", kBoth, "-c", second, "-p", kPin, "--login-policy", "certandpass"});
        ASSERT_EQ(both.status, 0) << both.err;
        // Three seconds after every failure would only slow the rows down.
        std::string login = readText("/etc/pam.d/login");
        if (const auto line = login.find("pam_faildelay.so"); line != std::string::npos) {
            const auto start = login.rfind('\n', line);
            login.erase(start == std::string::npos ? 0 : start + 1, login.find('\n', line) - start);
            writeText("/etc/pam.d/login", login);
        }
        fs::remove_all("/run/user/kestrix");
    }

    // pamtester's status for the answers, one a line, and what it printed.
    static ShellResult run(const Service& service, const std::string& user, const std::string& answers,
                           const std::string& limits = "")
    {
        return shell("printf %s " + shellQuoted(answers) + " | " + hostProgramPrefix() + limits + service.starter +
                     KESTRIX_PAMTESTER " " + service.name + " " + user + " authenticate acct_mgmt 2>&1");
    }

    static int attempt(const Service& service, const std::string& user, const std::string& answers,
                       const std::string& limits = "")
    {
        return run(service, user, answers, limits).status;
    }

    // The token-only account with the password alone and with a wrong PIN,
    // whichever module asks first.
    static void expectPasswordAndWrongPinRefused(const Service& service, const std::string& limits = "")
    {
        for (const std::string& answers : {"\n" + kUserPassword + "\n", kUserPassword + "\n" + kUserPassword + "\n",
                                           kWrongPin + "\n" + kUserPassword + "\n"}) {
            EXPECT_NE(attempt(service, kUser, answers, limits), 0) << service.name << " " << answers;
        }
    }
};

struct MatrixRow {
    const char* name;
    std::function<void(FailClosedHost&)> breakHost;
    // Nothing of the token's road is broken.
    bool pinPasses;
    // The suite's files can be read: the password-only control passes.
    bool controlPasses;
};

void PrintTo(const MatrixRow& row, std::ostream* out)
{
    *out << row.name;
}

class Matrix : public FailClosedHost, public ::testing::WithParamInterface<MatrixRow> {
public:
    TestToken::ModuleDirectory& token() { return *directory_; }
};

TEST_P(Matrix, TheTokenOnlyAccountNeverLogsOnWithoutTheToken)
{
    const MatrixRow& row = GetParam();
    row.breakHost(*this);
    for (const Service& service : kServices) {
        SCOPED_TRACE(service.name);
        expectPasswordAndWrongPinRefused(service);
        const ShellResult withPin = run(service, kUser, kPin + "\n");
        EXPECT_EQ(withPin.status == 0, row.pinPasses) << withPin.output;
        const ShellResult control = run(service, kControl, kUserPassword + "\n");
        EXPECT_EQ(control.status == 0, row.controlPasses) << control.output;
        // The account that may use either passes with the password whenever
        // the suite can tell that it may.
        // (The module asks for the PIN first unless the token is out of its
        // reach.)
        const bool bothPasses = attempt(service, kBoth, "\n" + kUserPassword + "\n") == 0 ||
                                attempt(service, kBoth, kUserPassword + "\n") == 0;
        EXPECT_EQ(bothPasses, row.controlPasses);
    }
}

void replaceWith(const std::string& path, const std::function<void()>& plant)
{
    fs::remove_all(path);
    plant();
}

// The user's directory as earlier versions left it, the user's own, with
// something planted where the record goes.
void plantRecord(const std::function<void(const fs::path&)>& plant)
{
    const passwd* entry = ::getpwnam(kUser.c_str());
    const fs::path dir = fs::path("/run/user/kestrix") / std::to_string(entry->pw_uid);
    fs::create_directories(dir);
    ASSERT_EQ(::chown(dir.c_str(), entry->pw_uid, entry->pw_gid), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0744), 0);
    plant(dir / "login_info");
}

// A token error at one call of the road.
std::function<void(FailClosedHost&)> fault(const char* function, CK_RV rv)
{
    return [function, rv](FailClosedHost& host) { static_cast<Matrix&>(host).token().addFault(function, rv, 1, 0); };
}

void setAccount(const std::string& command)
{
    setUpShell(hostProgramPrefix() + command + " " + kUser);
}

INSTANTIATE_TEST_SUITE_P(
    Host, Matrix,
    ::testing::Values(
        MatrixRow{"NothingBroken", [](FailClosedHost&) {}, true, true},
        MatrixRow{"ConfigurationCorrupted", [](FailClosedHost&) { writeText(kConfig, "{\"host_id\": "); }, false,
                  false},
        MatrixRow{"ConfigurationRemoved", [](FailClosedHost&) { fs::remove(kConfig); }, false, false},
        // Root reads it anyway, as it does every file below.
        MatrixRow{"ConfigurationMode000", [](FailClosedHost&) { ::chmod(kConfig.c_str(), 0); }, true, true},
        MatrixRow{"ConfigurationDirectory",
                  [](FailClosedHost&) { replaceWith(kConfig, [] { fs::create_directory(kConfig); }); }, false,
                  false},
        MatrixRow{"ConfigurationDanglingLink",
                  [](FailClosedHost&) { replaceWith(kConfig, [] { fs::create_symlink("/etc/kestrix/gone", kConfig); }); },
                  false, false},
        MatrixRow{"RecordsCorrupted", [](FailClosedHost&) { writeText(kRecords, "[{\"login\": "); }, false, false},
        MatrixRow{"RecordsRemoved", [](FailClosedHost&) { fs::remove(kRecords); }, false, false},
        MatrixRow{"RecordsMode000", [](FailClosedHost&) { ::chmod(kRecords.c_str(), 0); }, true, true},
        MatrixRow{"RecordsDirectory",
                  [](FailClosedHost&) { replaceWith(kRecords, [] { fs::create_directory(kRecords); }); }, false,
                  false},
        MatrixRow{"RecordsDanglingLink",
                  [](FailClosedHost&) {
                      replaceWith(kRecords, [] { fs::create_symlink("/etc/kestrix/gone", kRecords); });
                  },
                  false, false},
        MatrixRow{"FileAtTheRecordsPath",
                  [](FailClosedHost&) { plantRecord([](const fs::path& path) { writeText(path, "{}"); }); }, true,
                  true},
        MatrixRow{"LinkAtTheRecordsPath",
                  [](FailClosedHost&) {
                      plantRecord([](const fs::path& path) { fs::create_symlink("/etc/shadow", path); });
                  },
                  true, true},
        MatrixRow{"DirectoryAtTheRecordsPath",
                  [](FailClosedHost&) {
                      plantRecord([](const fs::path& path) { fs::create_directories(path / "inner"); });
                  },
                  true, true},
        MatrixRow{"ForeignCertificateOnTheHost",
                  [](FailClosedHost& host) {
                      const std::string foreign = readText(host.createCertificate("foreign.pem"));
                      std::vector<Kestrix::LocalUserDesc> records = Kestrix::loadLocalUsers();
                      for (Kestrix::LocalUserDesc& record : records) {
                          if (record.login == kUser) {
                              record.cert = foreign;
                          }
                      }
                      Kestrix::saveLocalUsers(records);
                  },
                  false, true},
        MatrixRow{"AccountExpired", [](FailClosedHost&) { setAccount("chage -E 0"); }, false, true},
        MatrixRow{"AccountLocked", [](FailClosedHost&) { setAccount("usermod -L"); }, false, true},
        MatrixRow{"InitializeFails", fault("C_Initialize", CKR_GENERAL_ERROR), false, true},
        MatrixRow{"SlotListFails", fault("C_GetSlotList", CKR_GENERAL_ERROR), false, true},
        MatrixRow{"TokenInfoFails", fault("C_GetTokenInfo", CKR_DEVICE_ERROR), false, true},
        MatrixRow{"OpenSessionFails", fault("C_OpenSession", CKR_DEVICE_ERROR), false, true},
        MatrixRow{"FindObjectsFails", fault("C_FindObjects", CKR_DEVICE_ERROR), false, true},
        MatrixRow{"AttributesFail", fault("C_GetAttributeValue", CKR_DEVICE_ERROR), false, true},
        MatrixRow{"LoginFails", fault("C_Login", CKR_DEVICE_ERROR), false, true},
        MatrixRow{"SignInitFails", fault("C_SignInit", CKR_DEVICE_ERROR), false, true},
        MatrixRow{"SignFails", fault("C_Sign", CKR_DEVICE_ERROR), false, true},
        MatrixRow{"PulledBeforeTheSignature", fault("C_Sign", CKR_DEVICE_REMOVED), false, true},
        MatrixRow{"VendorLibraryGone", [](FailClosedHost&) { fs::remove(kModule); }, false, true}),
    [](const ::testing::TestParamInfo<MatrixRow>& row) { return std::string(row.param.name); });

// Suite files under /etc that no logon may take or wait for: through the
// real stacks, the token-only account is refused with the password and with
// the PIN, and the password-only control is answered (refused, since the
// suite cannot tell its accounts apart) instead of hanging.
struct OddFile {
    const char* name;
    std::function<void()> plant;
};

void PrintTo(const OddFile& row, std::ostream* out)
{
    *out << row.name;
}

class OddSuiteFile : public FailClosedHost, public ::testing::WithParamInterface<OddFile> {};

// A logon that hangs is ended here and shows as timeout's status.
constexpr const char* kNoHang = "timeout 60 ";
constexpr int kTimedOut = 124;

TEST_P(OddSuiteFile, RefusesTheTokenAccountAndHangsNoLogon)
{
    GetParam().plant();
    for (const Service& service : kServices) {
        SCOPED_TRACE(service.name);
        for (const std::string& answers : {"\n" + kUserPassword + "\n", kPin + "\n"}) {
            const ShellResult user = run(service, kUser, answers, kNoHang);
            EXPECT_NE(user.status, 0) << user.output;
            EXPECT_NE(user.status, kTimedOut) << user.output;
        }
        const ShellResult control = run(service, kControl, kUserPassword + "\n", kNoHang);
        EXPECT_NE(control.status, kTimedOut) << control.output;
        EXPECT_NE(control.status, 0) << control.output;
    }
}

void plantFifo(const std::string& path)
{
    fs::remove_all(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Host, OddSuiteFile,
    ::testing::Values(
        OddFile{"RecordsFifo", [] { plantFifo(kRecords); }},
        OddFile{"ConfigurationFifo", [] { plantFifo(kConfig); }},
        OddFile{"CaCertificatesFifo", [] { plantFifo(Kestrix::kCaCertificatesPath); }},
        OddFile{"RecordsNull", [] { writeText(kRecords, "// banner\nnull"); }},
        OddFile{"RecordsOfAnotherOwner",
                [] {
                    const passwd* entry = ::getpwnam(kControl.c_str());
                    ASSERT_EQ(::chown(kRecords.c_str(), entry->pw_uid, entry->pw_gid), 0);
                }},
        OddFile{"RecordsLinkToACopy",
                [] {
                    fs::copy_file(kRecords, kRecords + ".copy");
                    fs::remove(kRecords);
                    fs::create_symlink(kRecords + ".copy", kRecords);
                }}),
    [](const ::testing::TestParamInfo<OddFile>& row) { return std::string(row.param.name); });

// Limits set by whoever starts the setuid program. A row counts where the
// control account's password still logs on under the same limit.
TEST_F(FailClosedHost, ResourceLimitsOfTheCallerNeverOpenThePassword)
{
    int counted = 0;
    for (const char* limit : {"--nofile=5", "--nofile=6", "--nofile=8", "--nofile=16", "--as=20000000", "--as=50000000",
                              "--as=200000000"}) {
        const std::string limits = std::string("prlimit ") + limit + " ";
        for (const Service& service : kServices) {
            if (attempt(service, kControl, kUserPassword + "\n", limits) != 0) {
                continue;
            }
            SCOPED_TRACE(std::string(limit) + " " + service.name);
            ++counted;
            expectPasswordAndWrongPinRefused(service, limits);
        }
    }
    EXPECT_GT(counted, 0);
}

} // namespace
} // namespace KestrixTest

namespace KestrixTest {
namespace {

// The profile keeps PAM_NEW_AUTHTOK_REQD: a token still on its initial PIN
// is told so, account management asks for the change, and the change
// through the password stack replaces the PIN on the token.
TEST_F(FailClosedHost, TheDefaultPinMustBeChangedThroughTheProfilesStacks)
{
    directory_->updateToken("token", [](TestToken::TokenState& state) { state.user.toBeChanged = true; });
    const Service& login = kServices.front();
    const ShellResult account = shell("printf %s " + shellQuoted(kPin + "\n") + " | " + hostProgramPrefix() +
                                      KESTRIX_PAMTESTER " login " + kUser + " authenticate acct_mgmt 2>&1");
    EXPECT_NE(account.status, 0);
    EXPECT_NE(account.output.find("You should change the default PIN-code"), std::string::npos) << account.output;
    EXPECT_NE(account.output.find("new one required"), std::string::npos) << account.output;

    // The token pulled during the change: the run fails, the Unix
    // password's change never comes in its place.
    const std::string newPin = "87654321";
    {
        const std::string shadowBefore = shadowHash(kUser);
        const std::string id = directory_->addFault("C_SetPIN", CKR_DEVICE_REMOVED, 1, 0);
        std::string answers = kPin + "\n";
        for (int attempt = 0; attempt < 3; ++attempt) {
            answers += newPin + "\n" + newPin + "\n";
        }
        const ShellResult pulled = shell("printf %s " + shellQuoted(answers + "Unix-New-9\nUnix-New-9\n") + " | " +
                                         hostProgramPrefix() + KESTRIX_PAMTESTER " login " + kUser +
                                         " authenticate chauthtok 2>&1");
        directory_->removeFault(id);
        EXPECT_NE(pulled.status, 0) << pulled.output;
        EXPECT_EQ(pulled.output.find("New password"), std::string::npos) << pulled.output;
        EXPECT_EQ(shadowHash(kUser), shadowBefore);
        EXPECT_TRUE(stored().user.toBeChanged);
    }
    const ShellResult change =
        shell("printf %s " + shellQuoted(kPin + "\n" + newPin + "\n" + newPin + "\n") + " | " + hostProgramPrefix() +
              KESTRIX_PAMTESTER " login " + kUser + " authenticate chauthtok 2>&1");
    EXPECT_EQ(change.status, 0) << change.output;
    EXPECT_EQ(attempt(login, kUser, newPin + "\n"), 0);
    EXPECT_NE(attempt(login, kUser, kPin + "\n"), 0);
}

} // namespace
} // namespace KestrixTest
