// The fixture of the authentication tests: the real pam_kestrix.so under
// pam_wrapper in the auth stack the suite installs (the module first with
// "[success=done default=ignore service_err=die]", then the real pam_unix;
// its account line ends the stack on the module's refusals),
// for real users with real passwords. The records are written with the
// token model and the configuration writer, on the test token module's
// maker tokens with GOST key pairs; the real log collector writes the
// module's lines. pam_get_items, between the two modules, shows what the
// module left in PAM_AUTHTOK.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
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
#include "token/StrongPassword.h"
#include "token/OpensslOwners.h"
#include "token/TokenUsers.h"
#include "utils/Files.h"

namespace AuthTest {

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

inline std::string authStack(const std::string& before = "")
{
    const std::string unix = PamServices::systemModule("pam_unix.so");
    const std::string permit = PamServices::systemModule("pam_permit.so");
    return before + "auth [success=done default=ignore service_err=die] " + kModule + "\n" +
           "auth optional " + KESTRIX_PAM_WRAPPER_MODULES "/pam_get_items.so\n" + "auth required " + unix + "\n" +
           "account [success=done new_authtok_reqd=done acct_expired=die perm_denied=die service_err=die "
           "default=ignore] " +
           kModule + "\naccount required " + permit + "\n" +
           "password [success=done authtok_err=die default=ignore] " + kModule + "\npassword required " + unix +
           "\n" + "session optional " + kModule + "\nsession required " + permit + "\n";
}

// The module alone, each of its results what libpam returns, but
// PAM_IGNORE: pam_exec's PAM_SYSTEM_ERR then shows that the module left
// the decision to the others.
constexpr const char* kDirectService = "kx-direct";
constexpr int kIgnored = PAM_SYSTEM_ERR;

inline std::string directStack()
{
    std::string stack;
    for (const char* type : {"auth", "account", "password", "session"}) {
        stack += std::string(type) + " [success=done new_authtok_reqd=done ignore=ignore default=die] " + kModule +
                 "\n" + type + " required " + PamServices::systemModule("pam_exec.so") + " quiet /bin/false\n";
    }
    return stack;
}

// The sssd stand-in's control and record files (see
// sss-standin/SssStandin.cpp).
constexpr const char* kStandinControl = "/run/kestrix-standin/control";
constexpr const char* kStandinRecord = "/run/kestrix-standin/record";

// pam_wrapper reads the services once, so they are all written at the start.
inline void writeServices()
{
    static bool written = false;
    if (written) {
        return;
    }
    written = true;
    PamServices::services().add("kx-auth", authStack());
    PamServices::services().add(kDirectService, directStack());
    // A display manager's greeter, and a console login.
    PamServices::services().add("fly-dm", authStack());
    PamServices::services().add("login", authStack());
    // An earlier module that sets PAM_AUTHTOK from the process environment.
    PamServices::services().add("kx-preset",
                                authStack("auth required " KESTRIX_PAM_WRAPPER_MODULES "/pam_set_items.so\n"));
    // A module of the stack that renames PAM_USER after the authentication.
    PamServices::services().add(
        "kx-renamed", "auth [success=done default=ignore service_err=die] " + kModule + "\n" +
                          "account required " KESTRIX_RENAMING_MODULE " user=kxplain\n" +
                          "account [success=done new_authtok_reqd=done acct_expired=die perm_denied=die "
                          "service_err=die default=ignore] " +
                          kModule + "\naccount required " + PamServices::systemModule("pam_permit.so") + "\n");
    // The nested stacks as the suite's configuration writes them.
    const std::string unix = PamServices::systemModule("pam_unix.so");
    PamServices::services().add("kestrix-local-passwd", "\nauth        required    " + unix +
                                                            "\naccount     required    " + unix +
                                                            "\npassword    required    " + unix +
                                                            "\nsession     required    " + unix + "\n");
    const std::string sss = std::string(KESTRIX_SSS_STANDIN) + " control=" + kStandinControl + " record=" +
                            kStandinRecord;
    PamServices::services().add("kestrix-sss-passwd",
                                "\nauth        required    " + sss + "\naccount     required    " + sss +
                                    "\npassword    required    " + sss + "\nsession     required    " + sss +
                                    "\n");
    PamServices::services().add("kestrix-sss-cert",
                                "\nauth        required    " + sss + " try_cert_auth\naccount     required    " +
                                    sss + "\npassword    required    " + sss + "\nsession     required    " + sss +
                                    "\n");
}

// Domain accounts as a directory service would show them; here in the
// host's own files.
constexpr const char* kDomainUser = "kxdom@corp.example";
constexpr const char* kTwoAtUser = "kxdom@corp@example";

inline void ensureUser(const std::string& name)
{
    if (::getpwnam(name.c_str()) == nullptr) {
        KestrixTest::setUpShell("env -u LD_PRELOAD -u PAM_WRAPPER useradd --badname -M -U " +
                                KestrixTest::shellQuoted(name));
    }
    KestrixTest::setUpShell("echo " + KestrixTest::shellQuoted(name + ":" + kPassword) +
                            " | env -u LD_PRELOAD -u PAM_WRAPPER chpasswd");
}

inline uid_t userId()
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
inline std::string certificateFor(EVP_PKEY* key, int daysLeft)
{
    const std::time_t now = std::time(nullptr);
    return Kestrix::x509ToPem(
        KestrixTest::certificateOfKey(key, now - 3600, now + daysLeft * 86400L + 3600, kUser).get());
}

// What the set-up command does for a local certificate account, with the
// token model of this process, which is gone again before PAM runs.
inline void registerAccount(const Registration& registration)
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
        fs::remove_all("/run/kestrix-standin");
        fs::create_directories("/run/kestrix-standin");
        fs::remove(Kestrix::kCurrentTokenPath);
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
        // An empty file is no record.
        const fs::path path = fs::path("/run/user/kestrix") / std::to_string(userId()) / "login_info";
        const std::string text = fs::exists(path) ? Utils::readFile(path.string()) : std::string();
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    }

private:
    KestrixTest::TempDir state_;
    std::optional<KestrixTest::LogCollector> collector_;
    std::optional<TestToken::ModuleDirectory> directory_;
};

const std::string kLoginInfo = std::string("{\"disconnect_action\":\"lock\",\"token_id\":\"") + kTokenId + "\"}";

inline std::string attempt()
{
    return std::string("token authentication attempt with token-id ") + kTokenId + " for user " + kUser;
}

inline std::string loggedIn()
{
    return std::string("Successful token authentication with token-id ") + kTokenId;
}

inline std::string localCertAttempt()
{
    return std::string("local cert authentication attempt for user ") + kUser;
}

inline std::string succeeded()
{
    return std::string("successful authentication for user ") + kUser;
}

inline std::string failed(const std::string& code, const std::string& what)
{
    return std::string("unsuccessful authentication for user ") + kUser + " with error code " + code + ": " + what;
}

inline std::string refused(const std::string& code, const std::string& what)
{
    return std::string("Unsuccessful token authentication with token-id ") + kTokenId + " with error code " + code +
           ": " + what;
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

// The account's record on each of the tokens, beside a GOST key pair and
// its certificate under the record's object id; the host's records as
// given.
inline void registerOnTokens(const std::vector<std::string>& tokenIds, const Kestrix::TokenUserDesc& record,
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

inline void insertSecondToken(TestToken::ModuleDirectory& directory)
{
    directory.addToken("second", TestToken::Presets::vondrelQuill3("0000000C"));
    directory.insert(1, "second");
}

inline Kestrix::TokenUserDesc domainRecord(const std::string& login = "kxdom",
                                           const std::string& domain = "corp.example")
{
    return {login, Kestrix::Domain{domain}, AuthType::Cert, Kestrix::DisconnectAction::None, kObjectId};
}

const Kestrix::TokenUserDesc kLocalPasswordRecord{kUser, Kestrix::HostId{kHostId}, AuthType::Passwd,
                                                  Kestrix::DisconnectAction::Lock, kObjectId};

inline Kestrix::TokenUserDesc domainPasswordRecord()
{
    Kestrix::TokenUserDesc record = domainRecord();
    record.authType = AuthType::Passwd;
    return record;
}

// The strong password stored on the token under the record's object id.
inline void storeStrongPassword(const std::string& password, const std::string& tokenId = kTokenId)
{
    {
        const std::shared_ptr<Kestrix::Token> token = Kestrix::Application::instance().token(tokenId);
        token->loginUser(Utils::SecureString(kPin));
        token->writeStrongPassword(Utils::SecureString(password), kObjectId);
        token->logout();
    }
    Kestrix::Application::destroy();
}

// What the sssd stand-in is told, one key=value a line.
inline void tellStandin(const std::vector<std::string>& lines)
{
    std::ofstream out(kStandinControl);
    for (const std::string& line : lines) {
        out << line << '\n';
    }
}

constexpr const char* kOtherStrongPassword = "Other-Strong-Passw0rd";

// The certificate label the token gives the account's certificate.
inline std::string certificateLabel()
{
    std::string label;
    {
        label = Kestrix::Application::instance().token(kTokenId)->certificateLabel(kObjectId);
    }
    Kestrix::Application::destroy();
    return label;
}

// The strong password on the token under the record's object id.
inline std::string strongPasswordOnToken(const std::string& pin = kPin)
{
    std::string password;
    {
        const std::shared_ptr<Kestrix::Token> token = Kestrix::Application::instance().token(kTokenId);
        token->loginUser(Utils::SecureString(pin));
        password = Kestrix::getStrongPassword(*token, kObjectId);
        token->logout();
    }
    Kestrix::Application::destroy();
    return password;
}

// The stand-in's record, one line each.
inline std::vector<std::string> recorded()
{
    std::vector<std::string> lines;
    std::ifstream in(kStandinRecord);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

inline std::string userFailure(const std::string& user, const std::string& code, const std::string& what)
{
    return KestrixTest::LogCollector::pamPrefix() + "INFO: [kx-auth:auth -> " + user +
           "] unsuccessful authentication for user " + user + " with error code " + code + ": " + what;
}

} // namespace AuthTest
