/*
 * Takes away the two-factor setup of one login: its record on this host, its record on a token,
 * and the key pair or strong password that the token record points to. execute() opens the token
 * and asks for the PIN before anything changes, then picks the path: a domain or host id leaves
 * the host's records alone, while neither means the host first and the token after it. validate()
 * has to run before it, because the later steps rely on the option conflicts rejected there. Where
 * a password login gets a new password, that happens before its token record and password object
 * go.
 */
#include "commands/UnsetupAuth.h"

#include <iostream>

#include "Checks.h"
#include "ConsoleNotices.h"
#include "KestrixCliException.h"
#include "OptionChecks.h"
#include "PasswordConfig.h"
#include "PinPrompt.h"
#include "SecureStringOption.h"
#include "commands/ChosenToken.h"
#include "commands/LocalPasswordChange.h"
#include "configurators/DomainActionExecutor.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "token/Application.h"
#include "token/LocalUsers.h"
#include "utils/ConsoleColor.h"
#include "utils/ExitGuards.h"

namespace Kestrix {

namespace po = boost::program_options;

namespace {

const char* const kNotForDomainOperations = "Application isn't configured for domain operations";

} // namespace

// login, pin, host-id and domain are bound to fields and filled when the parsed options are
// notified. token-id and domain-admin have no target here: validate() copies them, so an absent
// one stays an empty optional.
Command::OptionGroups UnsetupAuth::buildOptions()
{
    po::options_description general;
    general.add_options()("login,l", po::value<std::string>(&login_)->value_name(valueName("login")),
                          "Login of the user to disable 2FA for")(
        "pin,p", po::value<Utils::SecureString>(&pin_)->value_name(valueName("PIN-code")), "Token PIN-code")(
        "token-id,t", po::value<std::string>()->value_name(valueName("token-id")),
        "ID of token. Can be omitted if only one connected")(
        "keep-cert-and-key", "Do not remove keypair and cert from token")(
        "only-on-token", "Remove user account only from token");
    po::options_description local;
    local.add_options()("host-id", po::value<std::string>(&hostId_)->value_name(valueName("host-id")),
                        "If present, remove user with host-id (non locally)")(
        "ignore-token", "Do not remove auth info from token");
    po::options_description domain;
    domain.add_options()("domain,d", po::value<std::string>(&domain_)->value_name(valueName("domain")),
                         "If presented, remove user from domain <domain>")(
        "domain-admin", po::value<std::string>()->value_name(valueName("domain-admin")),
        "Username of domain administrator");
    return {{"General options", general}, {"Local-specific options", local}, {"Domain-specific options", domain}};
}

std::vector<std::string_view> UnsetupAuth::examples() const
{
    return {"-l user1", "-l user1 -d domain1", "-l user1 -d domain1 -p 90817263", "--login user2 --pin 90817263",
            "--login user2 --domain domain2 --pin 90817263"};
}

void UnsetupAuth::validate(const po::variables_map& options)
{
    checkConfigured();
    requireOption(options, "login");
    // With a domain or a host id the work is on the token's record, so ignoring the token would
    // leave nothing to remove. A record has one owner, either a host or a domain, hence the third
    // pair.
    rejectConflicts(options, {"domain", "ignore-token"});
    rejectConflicts(options, {"host-id", "ignore-token"});
    rejectConflicts(options, {"host-id", "domain"});
    rejectConflicts(options, {"ignore-token", "only-on-token"});
    ignoreToken_ = options.count("ignore-token") != 0;
    keepCertAndKey_ = options.count("keep-cert-and-key") != 0;
    onlyOnToken_ = options.count("only-on-token") != 0;
    if (options.count("token-id") != 0) {
        tokenId_ = options["token-id"].as<std::string>();
    }
    if (options.count("domain-admin") != 0) {
        domainAdmin_ = options["domain-admin"].as<std::string>();
    }
}

std::optional<TokenUserDesc> UnsetupAuth::findTokenRecord(const std::vector<TokenUserDesc>& users,
                                                          const std::string& domain)
{
    // The default is kept in hostId_. By this time execute() has already tested hostId_, so
    // filling it cannot turn a local removal into one by host id.
    if (hostId_.empty()) {
        hostId_ = Application::instance().globalConfig().hostId;
    }
    const TokenUserDesc::Owner owner =
        domain.empty() ? TokenUserDesc::Owner(HostId{hostId_}) : TokenUserDesc::Owner(Domain{domain});
    return findTokenUser(users, login_, owner);
}

void UnsetupAuth::execute()
{
    // With ignore-token token_ stays null, so each later use of it is behind the same flag.
    if (!ignoreToken_) {
        token_ = chosenToken(tokenId_);
        promptTokenPin(token_, pin_);
        if (onlyOnToken_) {
            removeTokenRecord(*token_);
            return;
        }
    }
    if (domain_.empty() && hostId_.empty()) {
        removeHostRecord();
    } else if (!ignoreToken_) {
        removeTokenRecord(*token_);
    }
}

void UnsetupAuth::removeHostRecord()
{
    checkRunAsRoot();
    std::vector<LocalUserDesc> hostRecords = Application::instance().localUsers();
    // Holds its own copy of the records as they were before the removal and writes them back if a
    // later step throws, until it is dismissed.
    Utils::OnFailure hostRecordsGuard([saved = hostRecords] { saveLocalUsers(saved); });

    const std::optional<LocalUserDesc> record = findLocalUser(hostRecords, login_);
    if (!record) {
        const std::string error = format("Record not found for user: \"%1%\"", login_);
        // The token is searched only to choose the error: a record left there alone can still be
        // removed with --only-on-token, and the hint says so. Nothing is removed in either case.
        if (!ignoreToken_ && findTokenRecord(token_->readUsers(), "")) {
            throw KestrixCliException(
                error, format("There is a record on token relating to \"%1%\"\nTry to run kestrix-cli unsetup-auth "
                              "with --only-on-token flag if you want to delete the object on token",
                              login_));
        }
        throw RecordNotFoundAtConfig(error);
    }
    // A password record has no key pair to keep. The check comes before the removal, so a wrong
    // option costs the user nothing.
    if (record->authType == AuthType::Passwd && keepCertAndKey_) {
        throw SetupError(
            format("The --%1% option can only be set for records with the 'cert' auth type", "keep-cert-and-key"));
    }
    removeLocalUser(hostRecords, *record);
    saveLocalUsers(hostRecords);
    if (record->authType == AuthType::Passwd) {
        askNewLocalPassword(login_);
        // The account's password is now the one just typed: a record that
        // came back would name a token password that no longer logs on.
        hostRecordsGuard.dismiss();
        // The new password is already in force, so a failure to expire it is only a warning and
        // the token's record is still removed.
        try {
            PasswordConfig(login_).markPasswordExpired();
        } catch (const std::exception& error) {
            printWarning(std::cerr, format("%1%. The new password of \"%2%\" is set without expiry", error.what(),
                                           login_));
        }
        if (!ignoreToken_) {
            // The host's part is finished and is not taken back at this point. The error is
            // wrapped so that the administrator learns which half is done and which record remains
            // on the token.
            try {
                removeTokenRecord(*token_);
            } catch (const std::exception& error) {
                throw SetupError(format("Two-factor authentication with password for local account \"%1%\" was "
                                        "removed and the new password is set, but the record on the token was not "
                                        "removed: %2%",
                                        login_, error.what()));
            }
        }
        return;
    }
    // For a certificate login the guard is still armed here: if the token's record cannot be
    // removed, the host's record comes back and the login keeps its certificate setup.
    if (!ignoreToken_) {
        removeTokenRecord(*token_);
    }
}

// Works on the owner given by domain_, or by the host id when that is empty. The checks and the
// domain password change come before the first write, so a failure in them leaves the token as it
// was.
void UnsetupAuth::removeTokenRecord(Token& token)
{
    std::vector<TokenUserDesc> users = token.readUsers();
    const std::optional<TokenUserDesc> record = findTokenRecord(users, domain_);
    if (!record) {
        throw RecordNotFoundAtConfig(format("Record on token not found for user: \"%1%\"", login_));
    }
    const bool strongPassword = record->authType == AuthType::Passwd;
    if (strongPassword && keepCertAndKey_) {
        throw SetupError(
            format("The %1% option can only be set for records with the 'cert' auth type", "keep-cert-and-key"));
    }
    if (!domain_.empty()) {
        const DomainType domainType = Application::instance().globalConfig().domainType;
        if (strongPassword && domainType == DomainType::None) {
            throw SetupError(kNotForDomainOperations);
        }
        if (record->authType == AuthType::Cert && keepCertAndKey_) {
            printWarning(std::cerr, "domain authentication still possible because certificate and key pair won't be "
                                    "removed from token");
        }
        // The domain account gets its new password while the token still holds the old one. With
        // only-on-token this step is skipped and the account's password is not changed.
        if (strongPassword && !onlyOnToken_) {
            const std::unique_ptr<DomainActionExecutor> executor = makeDomainActionExecutor(domainType);
            if (!executor) {
                throw SetupError(kNotForDomainOperations);
            }
            executor->login = login_;
            executor->domain = domain_;
            executor->adminLogin = domainAdmin_;
            executor->execute(DomainAction::SetEnteredPassword);
        }
    }
    // The list is written before the object is deleted: if the deletion fails, an object without a
    // record is left over, not a record that points to a missing object. A kept certificate and
    // key pair match neither branch below.
    removeTokenUser(users, *record);
    token.writeUsers(users);
    if (record->authType == AuthType::Cert && !keepCertAndKey_) {
        token.deleteKeyPair(record->objectId);
    } else if (strongPassword) {
        token.deleteStrongPassword(record->objectId);
    }
}

void UnsetupAuth::printSuccess() const
{
    std::cout << Utils::green() << "Successful authentication unsetup" << Utils::resetColor();
}

} // namespace Kestrix
