// The authentication of a local account with token and PIN: the real
// pam_kestrix.so under pam_wrapper in the auth stack the suite installs
// (the module first with "[success=done default=ignore service_err=die]",
// then the real pam_unix), for a real user with a real password. The
// records are written with the token model and the configuration writer,
// on the test token module's maker token with a GOST key pair; the real
// log collector writes the module's lines. pam_get_items, between the two
// modules, shows what the module left in PAM_AUTHTOK.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CertificateFixtures.h"
#include "LogCollector.h"
#include "PamServices.h"
#include "PamTransaction.h"
#include "Pamtester.h"
#include "Shell.h"
#include "TempDir.h"
#include "core/Constants.h"
#include "core/GlobalConfig.h"
#include "pkcs11/Cryptoki.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"
#include "token/Application.h"
#include "token/Certificate.h"
#include "token/LocalUsers.h"
#include "token/OpensslOwners.h"
#include "token/TokenUsers.h"
#include "utils/Files.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kestrix::AuthType;
using Kestrix::LoginPolicy;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kUser = "kxauth";
constexpr const char* kPassword = "Unix-Passw0rd";
constexpr const char* kPin = TestToken::Presets::kDefaultUserPin;
constexpr const char* kWrongPin = "24680000";
constexpr const char* kHostId = "7d2e-auth-host";
// The maker's identifier of the token with serial 0000000B.
constexpr const char* kTokenId = "0000000011";
constexpr const char* kTokenName = "quill";
const Bytes kObjectId{0x6b, 0x78, 0x01};
const Bytes kOtherObjectId{0x6b, 0x78, 0x02};

constexpr const char* kPinPrompt = "PIN-code: ";
constexpr const char* kPasswordPrompt = "Password: ";
constexpr const char* kContactAdministrator = "Authentication failed. Contact the Administrator";
constexpr const char* kTokenRequired = "Authentication with a token is required to access this account";

const std::string kModule = KESTRIX_PAM_MODULE;

std::string authStack(const std::string& before = "")
{
    return before + "auth [success=done default=ignore service_err=die] " + kModule + "\n" +
           "auth optional " + KESTRIX_PAM_WRAPPER_MODULES "/pam_get_items.so\n" +
           "auth required " + PamServices::systemModule("pam_unix.so") + "\n" + "account required " +
           PamServices::systemModule("pam_permit.so") + "\n";
}

// pam_wrapper reads the services once, so they are all written at the start.
void writeServices()
{
    static bool written = false;
    if (written) {
        return;
    }
    written = true;
    PamServices::services().add("kx-auth", authStack());
    // A display manager's greeter, and a console login.
    PamServices::services().add("fly-dm", authStack());
    PamServices::services().add("login", authStack());
    // An earlier module that sets PAM_AUTHTOK from the process environment.
    PamServices::services().add("kx-preset",
                                authStack("auth required " KESTRIX_PAM_WRAPPER_MODULES "/pam_set_items.so\n"));
}

// Domain accounts as a directory service would show them; here in the
// host's own files.
constexpr const char* kDomainUser = "kxdom@corp.example";
constexpr const char* kTwoAtUser = "kxdom@corp@example";

void ensureUser(const std::string& name)
{
    if (::getpwnam(name.c_str()) == nullptr) {
        KestrixTest::setUpShell("env -u LD_PRELOAD -u PAM_WRAPPER useradd --badname -M -U " +
                                KestrixTest::shellQuoted(name));
    }
    KestrixTest::setUpShell("echo " + KestrixTest::shellQuoted(name + ":" + kPassword) +
                            " | env -u LD_PRELOAD -u PAM_WRAPPER chpasswd");
}

uid_t userId()
{
    return ::getpwnam(kUser)->pw_uid;
}

// How the account is registered, and what is then changed on the host or
// the token.
struct Registration {
    LoginPolicy policy = LoginPolicy::CertOnly;
    // Whole days the certificate on the token has left.
    int daysLeft = 60;
    // The host keeps the certificate of another key of the token.
    bool foreignCertificate = false;
    // The host's record names another object than the token's.
    bool recordsDisagree = false;
};

// A certificate of the key valid from an hour ago to so many days (and an
// hour) from now.
std::string certificateFor(EVP_PKEY* key, int daysLeft)
{
    const std::time_t now = std::time(nullptr);
    return Kestrix::x509ToPem(
        KestrixTest::certificateOfKey(key, now - 3600, now + daysLeft * 86400L + 3600, kUser).get());
}

// What the set-up command does for a local certificate account, with the
// token model of this process, which is gone again before PAM runs.
void registerAccount(const Registration& registration)
{
    Kestrix::GlobalConfig config;
    config.hostId = kHostId;
    config.save();
    std::string hostCertificate;
    {
        Kestrix::Application& application = Kestrix::Application::instance();
        const std::shared_ptr<Kestrix::Token> token = application.token(kTokenId);
        token->loginUser(Utils::SecureString(kPin));
        const Kestrix::EvpPkeyOwner key(token->generateKeyPair(Kestrix::KeyAlgorithm::gost256, kObjectId));
        const std::string pem = certificateFor(key.get(), registration.daysLeft);
        token->writeCertificate(pem, kObjectId);
        hostCertificate = pem;
        if (registration.foreignCertificate) {
            const Kestrix::EvpPkeyOwner other(token->generateKeyPair(Kestrix::KeyAlgorithm::gost256, kOtherObjectId));
            hostCertificate = certificateFor(other.get(), registration.daysLeft);
        }
        token->writeUsers({{kUser, Kestrix::HostId{kHostId}, AuthType::Cert, Kestrix::DisconnectAction::Lock,
                            kObjectId}});
        token->logout();
    }
    Kestrix::Application::destroy();
    Kestrix::saveLocalUsers({{kUser, kTokenId, registration.recordsDisagree ? kOtherObjectId : kObjectId,
                              AuthType::Cert, hostCertificate, registration.policy}});
}

// Table cases show their names in test reports.
template <typename Case>
    requires requires(const Case& testCase) { testCase.name; }
void PrintTo(const Case& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// What one authentication showed.
struct Outcome {
    int result = -1;
    std::vector<std::string> secretPrompts;
    std::vector<std::string> information;
    std::vector<std::string> errors;
    std::vector<std::string> echoedPrompts;
    // PAM_AUTHTOK after the module, when pam_get_items ran.
    std::optional<std::string> authTok;
};

class Authentication : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        writeServices();
        if (KestrixTest::insideSandbox()) {
            for (const char* name : {kUser, kDomainUser, kTwoAtUser}) {
                ensureUser(name);
            }
        }
    }

    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove_all("/run/kestrix");
        fs::remove_all("/run/user/kestrix");
        fs::remove(KestrixTest::LogCollector::kLog);
        collector_.emplace(KESTRIX_LOG_BINARY);
        ASSERT_TRUE(collector_->ready()) << collector_->errors();
        TestToken::LibraryConfig libraryConfig = TestToken::Presets::belmoLibrary();
        libraryConfig.slots.push_back({1, "Test reader 1"});
        directory_.emplace(TestToken::ModuleDirectory::create(state_.path(), libraryConfig));
        directory_->addToken(kTokenName, TestToken::Presets::vondrelQuill3("0000000B"));
        directory_->insert(0, kTokenName);
        // A library that failed its start stays loaded for good: the new
        // copy goes beside it, never over its mapped pages.
        const fs::path library = fs::path(Kestrix::kPkcs11LibraryDir) / "libvondrel.so";
        fs::remove(library);
        TestToken::installModule(library, directory_->root());
    }

    void TearDown() override { ::unsetenv("PAM_AUTHTOK"); }

    TestToken::ModuleDirectory& directory() { return *directory_; }

    static Outcome authenticate(const std::vector<std::optional<std::string>>& answers,
                                const std::string& service = "kx-auth", const std::string& user = kUser)
    {
        Conversation conversation(answers);
        PamTransaction transaction(service, user, conversation);
        Outcome outcome;
        outcome.result = transaction.authenticate();
        outcome.authTok = transaction.env("PAM_AUTHTOK");
        outcome.secretPrompts = conversation.secretPrompts;
        outcome.information = conversation.information;
        outcome.errors = conversation.errors;
        outcome.echoedPrompts = conversation.echoedPrompts;
        return outcome;
    }

    // The module's lines in the collector's file, each with its prefix.
    static std::vector<std::string> lines(const std::string& service, const std::vector<std::string>& texts,
                                          const std::string& user = kUser)
    {
        std::vector<std::string> result;
        for (const std::string& text : texts) {
            result.push_back(KestrixTest::LogCollector::pamPrefix() + "INFO: [" + service + ":auth -> " + user +
                             "] " + text);
        }
        return result;
    }

    static std::optional<std::string> loginInfo()
    {
        const fs::path path = fs::path("/run/user/kestrix") / std::to_string(userId()) / "login_info";
        return fs::exists(path) ? std::optional<std::string>(Utils::readFile(path.string())) : std::nullopt;
    }

private:
    KestrixTest::TempDir state_;
    std::optional<KestrixTest::LogCollector> collector_;
    std::optional<TestToken::ModuleDirectory> directory_;
};

const std::string kLoginInfo = std::string("{\"disconnect_action\":\"lock\",\"token_id\":\"") + kTokenId + "\"}";

std::string attempt()
{
    return std::string("token authentication attempt with token-id ") + kTokenId + " for user " + kUser;
}

std::string loggedIn()
{
    return std::string("Successful token authentication with token-id ") + kTokenId;
}

std::string localCertAttempt()
{
    return std::string("local cert authentication attempt for user ") + kUser;
}

std::string succeeded()
{
    return std::string("successful authentication for user ") + kUser;
}

std::string failed(const std::string& code, const std::string& what)
{
    return std::string("unsuccessful authentication for user ") + kUser + " with error code " + code + ": " + what;
}

std::string refused(const std::string& code, const std::string& what)
{
    return std::string("Unsuccessful token authentication with token-id ") + kTokenId + " with error code " + code +
           ": " + what;
}

// One row: the account's registration, what the token then is, what the
// user types, and everything the stack and the module showed.
struct AuthCase {
    std::string name;
    Registration registration;
    // Changes the token (or the slot) after the registration.
    std::function<void(TestToken::ModuleDirectory&)> change;
    std::vector<std::optional<std::string>> answers;
    int stackResult;
    std::vector<std::string> secretPrompts;
    std::vector<std::string> errors;
    std::vector<std::string> logTexts;
    bool loginInfoWritten;
    std::optional<std::string> authTok;
};

class AuthenticationTable : public Authentication, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(AuthenticationTable, ResultMessagesLogLinesAndLoginInformation)
{
    const AuthCase& testCase = GetParam();
    registerAccount(testCase.registration);
    if (testCase.change) {
        testCase.change(directory());
    }
    const Outcome outcome = authenticate(testCase.answers);
    EXPECT_EQ(outcome.result, testCase.stackResult) << pam_strerror(nullptr, outcome.result);
    EXPECT_EQ(outcome.secretPrompts, testCase.secretPrompts);
    EXPECT_EQ(outcome.errors, testCase.errors);
    EXPECT_THAT(outcome.information, IsEmpty());
    EXPECT_EQ(outcome.authTok, testCase.authTok);
    const std::vector<std::string> expectedLines = lines("kx-auth", testCase.logTexts);
    EXPECT_EQ(KestrixTest::LogCollector::recordsWhenThere(expectedLines.size()), expectedLines);
    EXPECT_EQ(loginInfo(), testCase.loginInfoWritten ? std::optional<std::string>(kLoginInfo) : std::nullopt);
}

void blockPin(TestToken::ModuleDirectory& directory)
{
    directory.updateToken(kTokenName, [](TestToken::TokenState& token) {
        token.user.failedAttempts = token.user.maxRetries;
    });
}

void removeToken(TestToken::ModuleDirectory& directory)
{
    directory.remove(0);
}

constexpr Registration kCertOnly{LoginPolicy::CertOnly};
constexpr Registration kCertAndPass{LoginPolicy::CertAndPass};
constexpr Registration kCertOnlyForeign{LoginPolicy::CertOnly, 60, true};
constexpr Registration kCertAndPassForeign{LoginPolicy::CertAndPass, 60, true};
constexpr Registration kCertOnlyDisagreeing{LoginPolicy::CertOnly, 60, false, true};
constexpr Registration kCertAndPassDisagreeing{LoginPolicy::CertAndPass, 60, false, true};

const std::string kWrongPinText = "Incorrect PIN-code. Attempts left: 9";
const std::string kBlockedText = "PIN-code is blocked";
const std::string kMismatchText = "Auth object on token and in local config mismatch";
const std::string kNoTokensText = "No tokens found";

INSTANTIATE_TEST_SUITE_P(
    LocalCertificateAccounts, AuthenticationTable,
    ::testing::Values(
        AuthCase{"CertOnlyRightPin", kCertOnly, {}, {kPin, kPassword}, PAM_SUCCESS, {kPinPrompt}, {},
                 {attempt(), loggedIn(), localCertAttempt(), succeeded()}, true, std::nullopt},
        AuthCase{"CertAndPassRightPin", kCertAndPass, {}, {kPin, kPassword}, PAM_SUCCESS, {kPinPrompt}, {},
                 {attempt(), loggedIn(), localCertAttempt(), succeeded()}, true, std::nullopt},
        // A token account refuses hard: the stack ends at the module.
        AuthCase{"CertOnlyWrongPin", kCertOnly, {}, {kWrongPin, kPassword}, PAM_SERVICE_ERR, {kPinPrompt},
                 {kWrongPinText},
                 {attempt(), refused("160", kWrongPinText + ". Attempts left: 9"),
                  failed("PAM_SERVICE_ERR", kWrongPinText)},
                 false, std::nullopt},
        AuthCase{"CertAndPassWrongPin", kCertAndPass, {}, {kWrongPin, kPassword}, PAM_AUTH_ERR, {kPinPrompt},
                 {kWrongPinText},
                 {attempt(), refused("160", kWrongPinText + ". Attempts left: 9"),
                  failed("PAM_AUTH_ERR", kWrongPinText)},
                 false, kWrongPin},
        AuthCase{"CertOnlyEmptyPin", kCertOnly, {}, {"", kPassword}, PAM_SERVICE_ERR, {kPinPrompt}, {kTokenRequired},
                 {failed("PAM_SERVICE_ERR", kTokenRequired)}, false, std::nullopt},
        AuthCase{"CertAndPassEmptyPin", kCertAndPass, {}, {"", kPassword}, PAM_SUCCESS, {kPinPrompt, kPasswordPrompt},
                 {}, {}, false, std::nullopt},
        AuthCase{"CertOnlyBlockedPin", kCertOnly, blockPin, {kPin, kPassword}, PAM_SERVICE_ERR, {kPinPrompt},
                 {kBlockedText},
                 {attempt(), refused("164", kBlockedText + ". Attempts left: 0"),
                  failed("PAM_SERVICE_ERR", kBlockedText)},
                 false, std::nullopt},
        AuthCase{"CertAndPassBlockedPin", kCertAndPass, blockPin, {kPin, kPassword}, PAM_AUTH_ERR, {kPinPrompt},
                 {kBlockedText},
                 {attempt(), refused("164", kBlockedText + ". Attempts left: 0"),
                  failed("PAM_MAXTRIES", kBlockedText)},
                 false, kPin},
        AuthCase{"CertOnlyNoToken", kCertOnly, removeToken, {kPin, kPassword}, PAM_SERVICE_ERR, {}, {kTokenRequired},
                 {failed("PAM_SERVICE_ERR", kNoTokensText)}, false, std::nullopt},
        AuthCase{"CertAndPassNoToken", kCertAndPass, removeToken, {kPassword}, PAM_SUCCESS, {kPasswordPrompt}, {},
                 {failed("PAM_IGNORE", kNoTokensText)}, false, std::nullopt},
        AuthCase{"CertOnlyForeignCertificate", kCertOnlyForeign, {}, {kPin, kPassword}, PAM_SERVICE_ERR, {kPinPrompt},
                 {kContactAdministrator},
                 {attempt(), loggedIn(), localCertAttempt(),
                  failed("PAM_SERVICE_ERR", "Challenge request didn't pass")},
                 false, std::nullopt},
        AuthCase{"CertAndPassForeignCertificate", kCertAndPassForeign, {}, {kPin, kPassword}, PAM_AUTH_ERR,
                 {kPinPrompt}, {kContactAdministrator},
                 {attempt(), loggedIn(), localCertAttempt(), failed("PAM_AUTH_ERR", "Challenge request didn't pass")},
                 false, kPin},
        AuthCase{"CertOnlyRecordsDisagree", kCertOnlyDisagreeing, {}, {kPin, kPassword}, PAM_SERVICE_ERR, {},
                 {kMismatchText}, {failed("PAM_SERVICE_ERR", kMismatchText)}, false, std::nullopt},
        AuthCase{"CertAndPassRecordsDisagree", kCertAndPassDisagreeing, {}, {kPassword}, PAM_SUCCESS,
                 {kPasswordPrompt}, {kMismatchText}, {failed("PAM_AUTH_ERR", kMismatchText)}, false, std::nullopt}),
    [](const ::testing::TestParamInfo<AuthCase>& testCase) { return testCase.param.name; });

// The account's record on each of the tokens, beside a GOST key pair and
// its certificate under the record's object id; the host's records as
// given.
void registerOnTokens(const std::vector<std::string>& tokenIds, const Kestrix::TokenUserDesc& record,
                      const std::vector<Kestrix::LocalUserDesc>& hostRecords = {})
{
    Kestrix::GlobalConfig config;
    config.hostId = kHostId;
    config.save();
    {
        Kestrix::Application& application = Kestrix::Application::instance();
        for (const std::string& id : tokenIds) {
            const std::shared_ptr<Kestrix::Token> token = application.token(id);
            token->loginUser(Utils::SecureString(kPin));
            const Kestrix::EvpPkeyOwner key(token->generateKeyPair(Kestrix::KeyAlgorithm::gost256, record.objectId));
            token->writeCertificate(certificateFor(key.get(), 60), record.objectId);
            token->writeUsers({record});
            token->logout();
        }
    }
    Kestrix::Application::destroy();
    Kestrix::saveLocalUsers(hostRecords);
}

constexpr const char* kSecondTokenId = "0000000012";

void insertSecondToken(TestToken::ModuleDirectory& directory)
{
    directory.addToken("second", TestToken::Presets::vondrelQuill3("0000000C"));
    directory.insert(1, "second");
}

Kestrix::TokenUserDesc domainRecord(const std::string& login = "kxdom", const std::string& domain = "corp.example")
{
    return {login, Kestrix::Domain{domain}, AuthType::Cert, Kestrix::DisconnectAction::None, kObjectId};
}

// The roads that end before a nested stack would run, or where it would:
// the lookup's failures and the accounts whose proof is a nested stack's,
// refused until the module runs them.
struct RoadCase {
    std::string name;
    std::string service;
    std::string user;
    std::function<void(TestToken::ModuleDirectory&)> setUp;
    std::vector<std::optional<std::string>> answers;
    int stackResult;
    std::vector<std::string> echoedPrompts;
    std::vector<std::string> secretPrompts;
    std::vector<std::string> errors;
    // "INFO: text" or "ERROR: text".
    std::vector<std::string> logLines;
};

class Roads : public Authentication, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(Roads, EndInTheFailureTableAndNeverInSuccess)
{
    const RoadCase& testCase = GetParam();
    testCase.setUp(directory());
    const Outcome outcome = authenticate(testCase.answers, testCase.service, testCase.user);
    EXPECT_EQ(outcome.result, testCase.stackResult) << pam_strerror(nullptr, outcome.result);
    EXPECT_EQ(outcome.echoedPrompts, testCase.echoedPrompts);
    EXPECT_EQ(outcome.secretPrompts, testCase.secretPrompts);
    EXPECT_EQ(outcome.errors, testCase.errors);
    std::vector<std::string> expectedLines;
    for (const std::string& line : testCase.logLines) {
        const auto colon = line.find(": ");
        expectedLines.push_back(KestrixTest::LogCollector::pamPrefix() + line.substr(0, colon + 2) + "[" +
                                testCase.service + ":auth -> " + testCase.user + "] " + line.substr(colon + 2));
    }
    EXPECT_EQ(KestrixTest::LogCollector::recordsWhenThere(expectedLines.size()), expectedLines);
    EXPECT_FALSE(fs::exists("/run/user/kestrix/" + std::to_string(::getpwnam(testCase.user.c_str())->pw_uid) +
                            "/login_info"));
}

const std::string kNoNestedStacks = "Authentication through a nested PAM stack is not available";

std::string domainAttempt(const std::string& tokenId, const std::string& user)
{
    return "INFO: token authentication attempt with token-id " + tokenId + " for user " + user;
}

std::string domainFailure(const std::string& user, const std::string& code, const std::string& what)
{
    return "INFO: unsuccessful authentication for user " + user + " with error code " + code + ": " + what;
}

const std::string kMultipleRecords = "Multiple copies of the same domain account record detected. Make sure there "
                                     "are no duplicate domain account records on connected tokens";

INSTANTIATE_TEST_SUITE_P(
    BeforeAndAtNestedStacks, Roads,
    ::testing::Values(
        RoadCase{"NoHostRecord", "kx-auth", kUser,
                 [](TestToken::ModuleDirectory&) {
                     registerOnTokens({kTokenId}, {kUser, Kestrix::HostId{kHostId}, AuthType::Cert,
                                                   Kestrix::DisconnectAction::Lock, kObjectId});
                 },
                 {kPassword}, PAM_SUCCESS, {}, {kPasswordPrompt}, {},
                 {domainFailure(kUser, "PAM_USER_UNKNOWN", "Can't find record on host to auth user via smart-card")}},
        // The strong password needs the token: a hard refusal.
        RoadCase{"LocalStrongPassword", "kx-auth", kUser,
                 [](TestToken::ModuleDirectory&) {
                     registerOnTokens({kTokenId},
                                      {kUser, Kestrix::HostId{kHostId}, AuthType::Passwd,
                                       Kestrix::DisconnectAction::Lock, kObjectId},
                                      {{kUser, kTokenId, kObjectId, AuthType::Passwd, "", LoginPolicy::None}});
                 },
                 {kPin, kPassword}, PAM_SERVICE_ERR, {}, {kPinPrompt}, {kContactAdministrator},
                 {domainAttempt(kTokenId, kUser), "INFO: " + loggedIn(),
                  std::string("INFO: local password authentication attempt for user ") + kUser,
                  domainFailure(kUser, "PAM_SERVICE_ERR", kNoNestedStacks)}},
        // The PIN stays in PAM_AUTHTOK, where pam_unix takes it for the
        // password.
        RoadCase{"DomainCertificate", "kx-auth", kDomainUser,
                 [](TestToken::ModuleDirectory&) { registerOnTokens({kTokenId}, domainRecord()); },
                 {kPin, kPassword}, PAM_AUTH_ERR, {}, {kPinPrompt}, {kContactAdministrator},
                 {domainAttempt(kTokenId, kDomainUser), "INFO: " + loggedIn(),
                  std::string("INFO: domain cert authentication attempt for user ") + kDomainUser,
                  domainFailure(kDomainUser, "PAM_IGNORE", kNoNestedStacks)}},
        RoadCase{"DomainTokenWithoutLabel", "kx-auth", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     registerOnTokens({kTokenId}, domainRecord());
                     directory.updateToken(kTokenName, [](TestToken::TokenState& token) { token.label = " "; });
                 },
                 {kPin, kPassword}, PAM_AUTH_ERR, {}, {kPinPrompt}, {},
                 {domainAttempt(kTokenId, kDomainUser), "INFO: " + loggedIn(),
                  std::string("INFO: domain cert authentication attempt for user ") + kDomainUser,
                  domainFailure(kDomainUser, "PAM_AUTH_ERR", "Token label is empty or contains invalid characters")}},
        RoadCase{"NameWithTwoAts", "kx-auth", kTwoAtUser,
                 [](TestToken::ModuleDirectory&) { registerOnTokens({kTokenId}, domainRecord("kxdom", "corp@example")); },
                 {kPin, kPassword}, PAM_AUTH_ERR, {}, {kPinPrompt}, {kContactAdministrator},
                 {domainAttempt(kTokenId, kTwoAtUser), "INFO: " + loggedIn(),
                  std::string("INFO: domain cert authentication attempt for user ") + kTwoAtUser,
                  domainFailure(kTwoAtUser, "PAM_IGNORE", kNoNestedStacks)}},
        RoadCase{"BrokenUsersDescription", "kx-auth", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     registerOnTokens({}, domainRecord());
                     directory.updateToken(kTokenName, [](TestToken::TokenState& token) {
                         token.addObject({{CKA_CLASS, TestToken::Attr::ulong(CKO_DATA)},
                                          {CKA_TOKEN, TestToken::Attr::boolean(true)},
                                          {CKA_PRIVATE, TestToken::Attr::boolean(false)},
                                          {CKA_LABEL, TestToken::Attr::text("publicAuthDesc")},
                                          {CKA_VALUE, TestToken::Attr::text("{\"not\": json")}});
                     });
                 },
                 {kPassword}, PAM_SUCCESS, {}, {kPasswordPrompt}, {kContactAdministrator},
                 {"ERROR: Token 0000000011 was skipped: Couldn't parse the account records on the token: "
                  "[json.exception.parse_error.101] parse error at line 1, column 9: syntax error while parsing "
                  "value - invalid literal; last read: '\"not\": j'",
                  domainFailure(kDomainUser, "PAM_IGNORE", "Couldn't parse the account records on the token")}},
        RoadCase{"TwoTokensAtLogin", "login", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     insertSecondToken(directory);
                     registerOnTokens({kTokenId, kSecondTokenId}, domainRecord());
                 },
                 {kPassword}, PAM_SUCCESS, {}, {kPasswordPrompt}, {kMultipleRecords},
                 {domainFailure(kDomainUser, "PAM_USER_UNKNOWN", kMultipleRecords)}},
        RoadCase{"TwoTokensInTheGreeterAnEmptyId", "fly-dm", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     insertSecondToken(directory);
                     registerOnTokens({kTokenId, kSecondTokenId}, domainRecord());
                 },
                 {"", kPassword}, PAM_SUCCESS, {"Token Id: "}, {kPasswordPrompt}, {kContactAdministrator},
                 {domainFailure(kDomainUser, "PAM_IGNORE", "No token ID was provided")}},
        RoadCase{"TwoTokensInTheGreeterAWrongId", "fly-dm", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     insertSecondToken(directory);
                     registerOnTokens({kTokenId, kSecondTokenId}, domainRecord());
                 },
                 {"11", kPassword}, PAM_SUCCESS, {"Token Id: "}, {kPasswordPrompt}, {},
                 {domainFailure(kDomainUser, "PAM_IGNORE", "Token with provided token ID was not found")}},
        RoadCase{"TwoTokensInTheGreeterTheSecondId", "fly-dm", kDomainUser,
                 [](TestToken::ModuleDirectory& directory) {
                     insertSecondToken(directory);
                     registerOnTokens({kTokenId, kSecondTokenId}, domainRecord());
                 },
                 {kSecondTokenId, kPin, kPassword}, PAM_AUTH_ERR, {"Token Id: "}, {kPinPrompt},
                 {kContactAdministrator},
                 {domainAttempt(kSecondTokenId, kDomainUser),
                  std::string("INFO: Successful token authentication with token-id ") + kSecondTokenId,
                  std::string("INFO: domain cert authentication attempt for user ") + kDomainUser,
                  domainFailure(kDomainUser, "PAM_IGNORE", kNoNestedStacks)}}),
    [](const ::testing::TestParamInfo<RoadCase>& testCase) { return testCase.param.name; });

TEST_F(Authentication, APresetAuthTokIsThePinWithoutAPrompt)
{
    registerAccount(kCertOnly);
    ::setenv("PAM_AUTHTOK", kPin, 1);
    const Outcome outcome = authenticate({}, "kx-preset");
    EXPECT_EQ(outcome.result, PAM_SUCCESS);
    EXPECT_THAT(outcome.secretPrompts, IsEmpty());
    EXPECT_EQ(loginInfo(), kLoginInfo);
}

// The system's PAM client through the same stack: the PIN logs on to the
// token account; with the other policy an empty PIN passes on to the
// password.
TEST_F(Authentication, PamtesterLogsOnWithThePinOrWithThePassword)
{
    registerAccount(kCertOnly);
    const auto withPin = KestrixTest::pamtester("kx-auth", kUser, "authenticate", std::string(kPin) + "\n");
    EXPECT_EQ(withPin.status, 0) << withPin.output;
    EXPECT_THAT(withPin.output, ::testing::HasSubstr("successfully authenticated"));
    const auto wrongPin = KestrixTest::pamtester("kx-auth", kUser, "authenticate",
                                                 std::string(kWrongPin) + "\n" + kPassword + "\n");
    EXPECT_NE(wrongPin.status, 0) << wrongPin.output;
    EXPECT_THAT(wrongPin.output, ::testing::HasSubstr(kWrongPinText));

    std::vector<Kestrix::LocalUserDesc> hostRecords = Kestrix::loadLocalUsers();
    hostRecords.at(0).loginPolicy = LoginPolicy::CertAndPass;
    Kestrix::saveLocalUsers(hostRecords);
    const auto withPassword =
        KestrixTest::pamtester("kx-auth", kUser, "authenticate", std::string("\n") + kPassword + "\n");
    EXPECT_EQ(withPassword.status, 0) << withPassword.output;
    EXPECT_THAT(withPassword.output, ::testing::HasSubstr("successfully authenticated"));
}

// The maker's token that wants a touch before it signs says so first.
TEST_F(Authentication, ATouchTokenAsksForTheTouch)
{
    directory().remove(0);
    directory().addToken("touch", TestToken::Presets::vondrelQuill3Touch("0000000B"));
    directory().insert(0, "touch");
    registerAccount(kCertOnly);
    const Outcome outcome = authenticate({kPin});
    EXPECT_EQ(outcome.result, PAM_SUCCESS);
    EXPECT_THAT(outcome.information, ElementsAre("Touch the token when the LED starts blinking rapidly"));
}

struct ExpiryCase {
    std::string name;
    int daysLeft;
    std::vector<std::string> information;
};

class ExpiryWarning : public Authentication, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(ExpiryWarning, FromTwentyNineDaysLeftToTheLastDay)
{
    const ExpiryCase& testCase = GetParam();
    Registration registration = kCertOnly;
    registration.daysLeft = testCase.daysLeft;
    registerAccount(registration);
    const Outcome outcome = authenticate({kPin});
    EXPECT_EQ(outcome.result, PAM_SUCCESS);
    EXPECT_EQ(outcome.information, testCase.information);
}

INSTANTIATE_TEST_SUITE_P(
    Days, ExpiryWarning,
    ::testing::Values(ExpiryCase{"TwentyNine", 29, {"Current user certificate will expire in 29 days"}},
                      ExpiryCase{"Thirty", 30, {}},
                      ExpiryCase{"Zero", 0, {"Current user certificate is expiring today"}}),
    [](const ::testing::TestParamInfo<ExpiryCase>& testCase) { return testCase.param.name; });

// The caches go at the start of every authentication: the second asks for
// the PIN again, the token checks it again, and its refusal takes the login
// information the first left.
TEST_F(Authentication, ASecondAuthenticationOnOneHandleAsksAndChecksAgain)
{
    registerAccount(kCertOnly);
    Conversation conversation({kPin, kWrongPin});
    PamTransaction transaction("kx-auth", kUser, conversation);
    ASSERT_EQ(transaction.authenticate(), PAM_SUCCESS);
    EXPECT_EQ(loginInfo(), kLoginInfo);
    EXPECT_EQ(transaction.authenticate(), PAM_SERVICE_ERR);
    EXPECT_THAT(conversation.secretPrompts, ElementsAre(kPinPrompt, kPinPrompt));
    EXPECT_THAT(conversation.errors, ElementsAre(kWrongPinText));
    EXPECT_EQ(loginInfo(), std::nullopt);
    EXPECT_EQ(directory().token(kTokenName).user.failedAttempts, 1u);
}

TEST_F(Authentication, TransactionsOneAfterTheOther)
{
    registerAccount(kCertOnly);
    for (const auto& [pin, result] : {std::pair{kPin, PAM_SUCCESS}, std::pair{kWrongPin, PAM_SERVICE_ERR},
                                      std::pair{kPin, PAM_SUCCESS}}) {
        SCOPED_TRACE(pin);
        EXPECT_EQ(authenticate({pin}).result, result);
        EXPECT_EQ(loginInfo().has_value(), result == PAM_SUCCESS);
    }
}

// The token's login belongs to the whole process: while one transaction
// holds the token logged in, another one's PIN must still be checked by the
// token, and a wrong one refused.
TEST_F(Authentication, OverlappingTransactionsEachHaveTheirPinChecked)
{
    registerAccount(kCertOnly);
    Conversation first({kPin});
    PamTransaction holding("kx-auth", kUser, first);
    ASSERT_EQ(holding.authenticate(), PAM_SUCCESS);
    {
        Conversation second({kWrongPin});
        PamTransaction overlapping("kx-auth", kUser, second);
        EXPECT_EQ(overlapping.authenticate(), PAM_SERVICE_ERR);
        EXPECT_THAT(second.errors, ElementsAre(kWrongPinText));
    }
    EXPECT_EQ(directory().token(kTokenName).user.failedAttempts, 1u);
    Conversation third({kPin});
    PamTransaction again("kx-auth", kUser, third);
    EXPECT_EQ(again.authenticate(), PAM_SUCCESS);
    // The first transaction's later calls still reach its module object.
    EXPECT_EQ(holding.acctMgmt(), PAM_SUCCESS);
}

// Every fault of the test token on this road refuses: the account that
// needs the token with PAM_SERVICE_ERR, the one that also takes the
// password with the failure table's row, so PAM_IGNORE only where the row
// says so.
struct FaultCase {
    std::string name;
    std::string function;
    CK_RV rv;
    const char* certAndPassResult;
};

class FailClosed : public Authentication, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FailClosed, EveryFaultOnTheRoadRefuses)
{
    const FaultCase& testCase = GetParam();
    registerAccount(kCertOnly);
    for (const auto& [policy, expected] : {std::pair<LoginPolicy, std::string>{LoginPolicy::CertOnly, "PAM_SERVICE_ERR"},
                                           std::pair<LoginPolicy, std::string>{LoginPolicy::CertAndPass,
                                                                               testCase.certAndPassResult}}) {
        SCOPED_TRACE(expected);
        std::vector<Kestrix::LocalUserDesc> hostRecords = Kestrix::loadLocalUsers();
        hostRecords.at(0).loginPolicy = policy;
        Kestrix::saveLocalUsers(hostRecords);
        const std::size_t earlier = KestrixTest::LogCollector::records().size();
        directory().clearFaults();
        directory().addFault(testCase.function, testCase.rv, 1, 0);
        // pam_unix refuses the empty password after the module.
        const Outcome outcome = authenticate({kPin, ""});
        EXPECT_NE(outcome.result, PAM_SUCCESS);
        EXPECT_EQ(loginInfo(), std::nullopt);
        // The module's own result is in its failure line.
        const std::string failure = "unsuccessful authentication for user " + std::string(kUser) + " with error code ";
        std::string line;
        KestrixTest::eventually([&] {
            const std::vector<std::string> records = KestrixTest::LogCollector::records();
            for (std::size_t index = earlier; index < records.size(); ++index) {
                if (records[index].find(failure) != std::string::npos) {
                    line = records[index];
                    return true;
                }
            }
            return false;
        });
        EXPECT_THAT(line, ::testing::HasSubstr(failure + expected + ": "));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailClosed,
    ::testing::Values(
        FaultCase{"GetFunctionList", "C_GetFunctionList", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"ExtendedFunctionList", "C_EX_GetFunctionListExtended", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"Initialize", "C_Initialize", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"GetInfo", "C_GetInfo", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"GetSlotList", "C_GetSlotList", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"GetSlotInfo", "C_GetSlotInfo", CKR_GENERAL_ERROR, "PAM_IGNORE"},
        FaultCase{"GetTokenInfo", "C_GetTokenInfo", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"ExtendedTokenInfo", "EX_2", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"OpenSession", "C_OpenSession", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"GetSessionInfo", "C_GetSessionInfo", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"FindObjectsInit", "C_FindObjectsInit", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"FindObjects", "C_FindObjects", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"FindObjectsFinal", "C_FindObjectsFinal", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"GetAttributeValue", "C_GetAttributeValue", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"Login", "C_Login", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"SignInit", "C_SignInit", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"Sign", "C_Sign", CKR_DEVICE_ERROR, "PAM_IGNORE"},
        FaultCase{"LoginDoesNothing", "C_Login", CKR_OK, "PAM_AUTHINFO_UNAVAIL"},
        FaultCase{"SignDoesNothing", "C_Sign", CKR_OK, "PAM_AUTH_ERR"},
        FaultCase{"RemovedAtLogin", "C_Login", CKR_DEVICE_REMOVED, "PAM_IGNORE"},
        FaultCase{"RemovedAtSearch", "C_FindObjects", CKR_DEVICE_REMOVED, "PAM_IGNORE"},
        FaultCase{"RemovedAtSign", "C_Sign", CKR_DEVICE_REMOVED, "PAM_IGNORE"}),
    [](const ::testing::TestParamInfo<FaultCase>& testCase) { return testCase.param.name; });

} // namespace
