/*
 * Sets up two-factor authentication for one account, by a certificate or by a generated strong
 * password kept on the token. validate turns the options into two records, one for the host and
 * one for the token, and execute completes them with the token and object IDs and stores them; the
 * host record is used for local accounts only. Each change in execute is preceded by a guard that
 * holds the earlier state, so an exception puts the records and the password object back. Once the
 * account's password has really changed, later failures become warnings, because undoing would
 * then lock the user out.
 */
#include "commands/SetupAuth.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "Checks.h"
#include "ConsoleNotices.h"
#include "OptionChecks.h"
#include "PasswordConfig.h"
#include "PinPrompt.h"
#include "SecureStringOption.h"
#include "ValueParsers.h"
#include "commands/ChosenToken.h"
#include "commands/LocalPasswordChange.h"
#include "configurators/DomainActionExecutor.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "core/PamExceptions.h"
#include "token/Application.h"
#include "token/CertificateFiles.h"
#include "token/TokenExceptions.h"
#include "utils/ConsoleColor.h"
#include "utils/ExitGuards.h"
#include "utils/LocalUser.h"
#include "utils/Password.h"
#include "utils/Random.h"

namespace Kestrix {

namespace po = boost::program_options;

namespace {

constexpr std::size_t kStrongPasswordLength = 72;

// The error_code overload does not throw; a path that cannot be examined, for instance behind a
// directory without search permission, counts as missing too.
bool fileMissing(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return error || status.type() == std::filesystem::file_type::not_found;
}

} // namespace

Command::OptionGroups SetupAuth::buildOptions()
{
    po::options_description general;
    general.add_options()(
        "disconnect-policy", po::value<std::string>()->default_value("lock")->value_name(valueName("disconnect-policy")),
        "Action on token disconnect during an active session\n"
        "disconnect-policy"
        "=lock|none.\nlock - lock session if token is disconnected\nnone - don`t lock session")(
        "login,l", po::value<std::string>(&login_)->value_name(valueName("login")),
        "Login of the user to configure 2FA for")(
        "pin,p", po::value<Utils::SecureString>(&pin_)->value_name(valueName("PIN-code")), "Token PIN-code")(
        "cert,c", po::value<std::string>(&certPath_)->value_name(valueName("cert_path")),
        "Path to the certificate that will be used to configure 2FA")(
        "passwd", "Setup auth via strong password")(
        "token-id,t", po::value<std::string>()->value_name(valueName("token-id")),
        "ID of token. Can be omitted if only one connected");
    po::options_description local;
    local.add_options()(
        "expire-days,e", po::value<int>(&expireDays_)->default_value(-1)->value_name(valueName("expire-days")),
        "Number of days before strong password is expired")(
        "login-policy", po::value<std::string>()->value_name(valueName("login-policy")),
        "Setting up a login policy for a user\n"
        "login-policy"
        "=certonly|certandpass\ncertonly - just certificate (for cert auth only)\ncertandpass - certificate and "
        "strong password");
    po::options_description domain;
    domain.add_options()("domain,d", po::value<std::string>(&domain_)->value_name(valueName("domain")),
                         "Name of the domain that the user belongs to")(
        "domain-admin", po::value<std::string>()->value_name(valueName("domain-admin")),
        "Username of domain administrator");
    return {{"General options", general}, {"Local-specific options", local}, {"Domain-specific options", domain}};
}

std::vector<std::string_view> SetupAuth::examples() const
{
    return {"--login user1 --domain domain1 -c cert.pem",
            "--login user2 --passwd --disconnect-policy none --domain-admin admin"};
}

void SetupAuth::validate(const po::variables_map& options)
{
    checkConfigured();
    requireOption(options, "login");
    rejectConflicts(options, {"cert", "passwd"});
    rejectConflicts(options, {"login-policy", "domain"});
    rejectConflicts(options, {"login-policy", "passwd"});
    rejectConflicts(options, {"cert", "expire-days"});
    requireOneOf(options, {"passwd", "cert"});
    if (options.count("token-id") != 0) {
        tokenId_ = options["token-id"].as<std::string>();
    }
    if (options.count("domain-admin") != 0) {
        domainAdmin_ = options["domain-admin"].as<std::string>();
    }

    // The option has a default, so the map holds a value even when the user gave none and no count
    // test is needed.
    tokenRecord_.disconnectAction = parseDisconnectAction(options["disconnect-policy"].as<std::string>());
    localRecord_.login = login_;
    tokenRecord_.login = login_;
    // The owner tells apart equal logins on one token: a domain account belongs to its domain, a
    // local one to this host's ID. execute builds the same owner again to find an earlier record.
    if (isDomainAccount()) {
        tokenRecord_.owner = Domain{domain_};
    } else {
        tokenRecord_.owner = HostId{GlobalConfig::load().hostId};
    }

    const bool withCertificate = options.count("cert") != 0;
    strongPassword_ = options.count("passwd") != 0 && !withCertificate;
    if (withCertificate) {
        // A certificate without --login-policy means "certonly", which checkLocalAccount then
        // refuses for administrators.
        LoginPolicy policy = LoginPolicy::CertOnly;
        if (options.count("login-policy") != 0) {
            const std::string& text = options["login-policy"].as<std::string>();
            policy = parseLoginPolicy(text);
            // None can come out of the parser but is no policy for a certificate setup, so it is
            // refused like an unknown word.
            if (policy == LoginPolicy::None) {
                throw BadArgumentsError(format("Invalid --login-policy argument: %1%", text));
            }
        }
        localRecord_.loginPolicy = policy;
    }
    const AuthType type = strongPassword_ ? AuthType::Passwd : AuthType::Cert;
    localRecord_.authType = type;
    tokenRecord_.authType = type;

    // The certificate is read here, before execute touches the token or the host's records.
    if (withCertificate) {
        if (fileMissing(certPath_)) {
            throw BadArgumentsError(format("File not found at specified path: %1%", certPath_));
        }
        certificate_ = readCertificateFile(certPath_);
    }

    // The default -1 has to pass, as it stands for no option given: -1 and 30 go on, 0 and -2 are
    // refused.
    if (expireDays_ == 0 || expireDays_ < -1) {
        throw BadArgumentsError("Wrong expire value");
    }
    // Only a real number of days is tied to the kind of account: 30 together with --domain is
    // refused, while the default -1 goes through for every setup.
    if (expireDays_ >= 1 && (isDomainAccount() || !strongPassword_)) {
        throw BadArgumentsError(
            format("Option %1% can only be set for local users with authentication via a strong password",
                   "--expire-days"));
    }
}

// Stops the setup before anything is changed when the local account is missing, expired or not
// allowed the chosen method. It reads strongPassword_ and the login policy, so validate must have
// filled them.
void SetupAuth::checkLocalAccount() const
{
    checkRunAsRoot();
    const Utils::LocalUser user(login_);
    if (!user.exists()) {
        throw Pam::PamException("User not found on host");
    }
    if (user.isExpired()) {
        throw Pam::PamException("User has expired account");
    }
    // "certandpass" returns below without the sudo question being asked, so it still works when
    // that question cannot be answered. --passwd, or --cert alone with its default "certonly",
    // goes on to it.
    const bool restricted = strongPassword_ || localRecord_.loginPolicy == LoginPolicy::CertOnly;
    if (!restricted) {
        return;
    }
    bool administrator = true;
    try {
        administrator = user.isAdministrator();
    } catch (const std::runtime_error& error) {
        // Unknown counts as an administrator: the restricted setups are refused.
        throw KestrixException(std::string(error.what()) +
                               ". Authentication via strong password and login policy \"certonly\" are only "
                               "available when it is known that the user has no access to sudo");
    }
    if (!administrator) {
        return;
    }
    // Both refusals lead to "certandpass", but a --passwd user must also switch to --cert, hence
    // the separate message.
    if (strongPassword_) {
        throw KestrixException(
            "Can't use argument --passwd: authentication via strong password isn't available for root and users "
            "with access to sudo. Use authentication setup with arguments --cert and --login-policy certandpass");
    }
    if (localRecord_.loginPolicy == LoginPolicy::CertOnly) {
        throw KestrixException(
            "Login policy \"certonly\" isn't available for root and users with access to sudo. Use authentication "
            "setup with argument --login-policy certandpass");
    }
}

// Stores the certificate on the token under the ID of the key it belongs to and returns that ID
// for both records. For domain accounts the labels must be valid as well: the token's is tested
// before the write, the certificate's only after it, since it is looked up by the ID just written.
Token::ObjectId SetupAuth::prepareCertificate(Token& token)
{
    if (isDomainAccount() && !token.hasValidLabel()) {
        throw BadTokenLabel();
    }
    const Token::ObjectId id = token.findKeyIdByCertificate(certificate_);
    localRecord_.cert = certificate_;
    token.writeCertificate(certificate_, id);
    if (isDomainAccount() && !token.hasValidCertificateLabel(id)) {
        throw BadCertLabel();
    }
    return id;
}

// Gives the account the password that execute has already written to the token. An exception
// leaving this method means that the account still has its old password, and the guards in execute
// then undo everything; a failure after the change is only reported.
void SetupAuth::setStrongPassword(const Utils::SecureString& password, DomainType domainType) const
{
    if (isDomainAccount()) {
        const std::unique_ptr<DomainActionExecutor> executor = makeDomainActionExecutor(domainType);
        if (!executor) {
            throw SetupError("Application isn't configured for domain operations");
        }
        executor->login = login_;
        executor->domain = domain_;
        executor->password = password;
        executor->adminLogin = domainAdmin_;
        try {
            executor->execute(DomainAction::SetPreparedPassword);
        } catch (const std::exception& error) {
            // passwordChanged decides what the failure means. While it is false the error goes on
            // and the setup is rolled back; once true, the new password is in force and the token
            // must keep it.
            if (!executor->passwordChanged) {
                throw;
            }
            warnAfterPasswordChange(error.what());
        }
        return;
    }
    // Outside the try block on purpose: if this throws, the password was not set and the rollback
    // has to run.
    setLocalPassword(login_, password);
    // The account's password is now the one on the token: the records that
    // name it stay whatever fails after this.
    try {
        PasswordConfig expiry(login_);
        expiry.markPasswordExpired();
        // expireDays_ is -1 here when the option was not given.
        expiry.setUpPasswdExpiration(expireDays_);
    } catch (const std::exception& error) {
        warnAfterPasswordChange(error.what());
    }
}

// Undoing the setup now would delete the only copy of the account's new
// password: the setup stands, and the step that failed is named.
void SetupAuth::warnAfterPasswordChange(const std::string& failure) const
{
    printWarning(std::cerr, format("%1%. The new strong password of \"%2%\" is set and kept on the token, so two-factor "
                                   "authentication is set up; repeat the failed step by hand",
                                   failure, login_));
}

// The order matters: checks first, then the records on host and token, then the password on the
// token, and the account's own password last, as that step cannot be undone from here.
void SetupAuth::execute()
{
    Application& application = Application::instance();
    // Declared in the order of arming: on failure they restore the newest
    // change first.
    std::optional<Utils::OnFailure<std::function<void()>>> hostRecordsGuard;
    std::optional<Utils::OnFailure<std::function<void()>>> tokenRecordsGuard;
    // Runs on success only. After a failure the restored token record names the old password
    // object again, so that object must still exist.
    std::optional<Utils::OnSuccess<std::function<void()>>> oldObjectGuard;
    std::optional<Utils::OnFailure<std::function<void()>>> strongPasswordGuard;

    std::vector<LocalUserDesc> hostRecords;
    if (!isDomainAccount()) {
        checkLocalAccount();
        hostRecords = application.localUsers();
        // The capture is a copy taken before setLocalUser changes the list. The vector itself is
        // declared after the guard and is destroyed before it runs.
        hostRecordsGuard.emplace([saved = hostRecords] { saveLocalUsers(saved); });
    }

    const GlobalConfig config = application.loadGlobalConfig();
    if (isDomainAccount() && config.domainType == DomainType::None) {
        throw SetupError("Application isn't configured for domain operations");
    }

    // This pointer is destroyed before the guards above run, so each of them captures its own copy
    // to keep the token alive.
    const std::shared_ptr<Token> token = chosenToken(tokenId_);
    // The record keeps the ID as the user typed it, or the chosen token's own ID when none was
    // given.
    localRecord_.tokenId = tokenId_ ? *tokenId_ : token->id();
    std::vector<TokenUserDesc> tokenUsers = token->readUsers();
    tokenRecordsGuard.emplace([token, saved = tokenUsers] { token->writeUsers(saved); });
    promptTokenPin(token, pin_);

    Token::ObjectId objectId;
    if (strongPassword_) {
        const TokenUserDesc::Owner owner =
            isDomainAccount() ? TokenUserDesc::Owner(Domain{domain_}) : TokenUserDesc::Owner(HostId{config.hostId});
        // Has to be looked up before setTokenUser changes the list below.
        const std::optional<TokenUserDesc> previous = findTokenUser(tokenUsers, login_, owner);
        // Only an earlier strong password is cleaned up; the key and certificate of an earlier
        // certificate setup stay on the token.
        if (previous && previous->authType == AuthType::Passwd) {
            oldObjectGuard.emplace([token, oldId = previous->objectId] {
                try {
                    token->deleteStrongPassword(oldId);
                } catch (const BadTokenContent&) {
                    // Already gone: nothing is left to clean.
                }
            });
        }
        // A fresh ID keeps the new password apart from the old one, which is still needed if the
        // setup fails.
        objectId = Utils::randomBytes();
    } else {
        objectId = prepareCertificate(*token);
    }

    if (!isDomainAccount()) {
        localRecord_.objectId = objectId;
        setLocalUser(hostRecords, localRecord_);
        saveLocalUsers(hostRecords);
    }
    tokenRecord_.objectId = objectId;
    setTokenUser(tokenUsers, tokenRecord_);
    token->writeUsers(tokenUsers);

    if (strongPassword_) {
        // Whatever the ID already holds is remembered: the guard writes it back, or deletes the
        // object when there was nothing. It is armed before the write, so a write that fails
        // halfway is undone too.
        std::optional<Utils::SecureString> earlier = token->readStrongPassword(objectId);
        strongPasswordGuard.emplace([token, objectId, earlier = std::move(earlier)] {
            if (earlier) {
                token->writeStrongPassword(*earlier, objectId);
            } else {
                token->deleteStrongPassword(objectId);
            }
        });
        const Utils::SecureString password = Utils::generatePassword(kStrongPasswordLength);
        // The token gets the password before the account does. In the other order, a failed token
        // write would leave the account with a password that is stored nowhere.
        token->writeStrongPassword(password, objectId);
        setStrongPassword(password, config.domainType);
    }
}

void SetupAuth::printSuccess() const
{
    std::cout << Utils::green() << "Successful authentication setup. " << Utils::resetColor()
              << "Changes will take effect the next time you log in";
}

} // namespace Kestrix
