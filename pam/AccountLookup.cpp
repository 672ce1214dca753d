/*
 * Finds the token and the records that belong to a PAM user name. A local account starts from the
 * host's record, which names the token, and the token's record must then agree with it. A domain
 * account is searched for on the inserted tokens and needs a single match, or a token id from the
 * greeter to choose between several. On both paths the TokenDemand is filled before a token is
 * touched, so it still tells what was known when an exception ends the lookup.
 */
#include "AccountLookup.h"

#include <filesystem>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ModuleExceptions.h"
#include "core/Constants.h"
#include "core/CurrentException.h"
#include "core/Logger.h"
#include "token/TokenExceptions.h"
#include "token/Translation.h"

namespace Pam {

namespace {

constexpr const char* kNoHostRecord = "Can't find record on host to auth user via smart-card";
constexpr const char* kNoDomainRecord = "Can't find record on tokens to auth domain user via smart-card";
constexpr const char* kUnparsedRecords = "Couldn't parse the account records on the token";
constexpr const char* kTokenIdNotFound = "Token with provided token ID was not found";
constexpr const char* kAuthTypeMismatch = "Auth type on token and in local config mismatch";
constexpr const char* kAuthObjectMismatch = "Auth object on token and in local config mismatch";

Kestrix::ErrorText translated(const char* message)
{
    return {message, Kestrix::tr(message)};
}

// The suite's own file read by the call; any failure names the file.
template <typename Read>
auto readSuiteFile(const char* path, Read read)
{
    try {
        return read();
    } catch (...) {
        throw SuiteFileUnreadable(path);
    }
}

// A configured host keeps the file, empty or not, from configure to
// unconfigure: without it, nobody could tell an account that demands the
// token from one that was never registered.
std::vector<Kestrix::LocalUserDesc> readHostRecords(Kestrix::Application& application)
{
    // symlink_status does not follow links, so a dangling link counts as present here and is left
    // to the read below.
    if (!std::filesystem::exists(std::filesystem::symlink_status(Kestrix::kLocalAuthDescPath))) {
        // readSuiteFile() turns this into SuiteFileUnreadable, so a missing file is not mistaken
        // for an empty one.
        throw std::runtime_error("the file is missing on a configured host");
    }
    return application.localUsers();
}

AuthDesc lookUpLocal(Kestrix::Application& application, const std::string& user, TokenDemand& demand)
{
    const std::string hostId =
        readSuiteFile(Kestrix::kGlobalConfigPath, [&application] { return application.loadGlobalConfig().hostId; });
    std::optional<Kestrix::LocalUserDesc> hostRecord = Kestrix::findLocalUser(
        readSuiteFile(Kestrix::kLocalAuthDescPath, [&application] { return readHostRecords(application); }), user);
    // Thrown while demand.known is still false: without a host record nothing is settled about the
    // account's need of the token.
    if (!hostRecord) {
        throw Kestrix::UserUnknown(kNoHostRecord);
    }
    // Set before the token is touched: a missing token must then refuse.
    demand.required = hostRecord->loginPolicy == Kestrix::LoginPolicy::CertOnly ||
                      hostRecord->authType == Kestrix::AuthType::Passwd;
    // Known does not imply required: a Cert account with a policy other than CertOnly ends up
    // known but not required.
    demand.known = true;
    std::shared_ptr<Kestrix::Token> token = application.token(hostRecord->tokenId);
    std::optional<Kestrix::TokenUserDesc> tokenRecord =
        Kestrix::findTokenUser(token->readUsers(), user, Kestrix::HostId{hostId});
    if (!tokenRecord) {
        throw Kestrix::NoUserRecordOnToken();
    }
    // The authentication later takes the auth type from either record, so the two must agree
    // before the account is returned.
    if (tokenRecord->authType != hostRecord->authType) {
        throw Kestrix::TokenAndLocalUserRecordsMismatch(translated(kAuthTypeMismatch));
    }
    if (tokenRecord->objectId != hostRecord->objectId) {
        throw Kestrix::TokenAndLocalUserRecordsMismatch(translated(kAuthObjectMismatch));
    }
    return {std::move(token), std::move(*tokenRecord), std::move(hostRecord)};
}

// Looks at every token before deciding, because a second match changes the outcome from a plain
// result to a choice.
AuthDesc lookUpDomain(Kestrix::Application& application, PamWrapper& wrapper, const std::string& login,
                      const std::string& domain)
{
    std::vector<AuthDesc> found;
    bool skipped = false;
    for (const std::shared_ptr<Kestrix::Token>& token : application.tokens()) {
        try {
            if (auto record = Kestrix::findTokenUser(token->readUsers(), login, Kestrix::Domain{domain})) {
                found.push_back({token, std::move(*record), std::nullopt});
            }
        } catch (...) {
            // One unreadable token must not hide the account on another.
            skipped = true;
            // Reading the id can fail on the same token. The inner handler keeps that from ending
            // the search, and once it is left the current exception is again the one that caused
            // the skip, so the log line reports that one, with an empty id.
            std::string id;
            try {
                id = token->id();
            } catch (...) {
            }
            Kestrix::logger().logError(Kestrix::appendExceptionText("Token " + id + " was skipped", ": "));
        }
    }
    // One match is enough even when another token was skipped; the skip matters only when nothing
    // was found.
    if (found.size() == 1) {
        return std::move(found.front());
    }
    if (found.empty()) {
        // The skipped token may have held the record, so the account cannot be called unknown.
        if (skipped) {
            throw Kestrix::TokenUsersDescParseError(Kestrix::tr(kUnparsedRecords));
        }
        throw Kestrix::UserUnknown(kNoDomainRecord);
    }
    // Only a greeter supplies a token id to choose by; elsewhere several matches are refused.
    if (!wrapper.isGreeter()) {
        throw Kestrix::MultipleAccountsOnTokens();
    }
    const std::string tokenId = wrapper.tokenId();
    if (tokenId.empty()) {
        throw Kestrix::EmptyTokenId();
    }
    for (AuthDesc& candidate : found) {
        if (candidate.token->id() == tokenId) {
            return std::move(candidate);
        }
    }
    // Reached also when the chosen token is inserted but holds no record of this account, since
    // only matching tokens are candidates.
    throw Kestrix::TokenNotPresent(CKR_TOKEN_NOT_PRESENT, translated(kTokenIdNotFound));
}

} // namespace

AuthDesc lookUpAccount(Kestrix::Application& application, PamWrapper& wrapper, const std::string& user,
                       TokenDemand& demand)
{
    demand = {};
    const auto at = user.find('@');
    if (at == std::string::npos) {
        return lookUpLocal(application, user, demand);
    }
    // The domain's own stacks decide about its accounts without the token.
    demand.known = true;
    // The name is split at its first "@": for "a@b@c" the login is "a" and the domain "b@c". An
    // empty login or domain is passed on unchanged.
    return lookUpDomain(application, wrapper, user.substr(0, at), user.substr(at + 1));
}

} // namespace Pam
