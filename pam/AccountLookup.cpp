#include "AccountLookup.h"

#include <utility>
#include <vector>

#include "ModuleExceptions.h"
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

AuthDesc lookUpLocal(Kestrix::Application& application, const std::string& user, bool& tokenRequired)
{
    const std::string hostId = application.loadGlobalConfig().hostId;
    std::optional<Kestrix::LocalUserDesc> hostRecord = Kestrix::findLocalUser(application.localUsers(), user);
    if (!hostRecord) {
        throw Kestrix::UserUnknown(kNoHostRecord);
    }
    // Set before the token is touched: a missing token must then refuse.
    tokenRequired = hostRecord->loginPolicy == Kestrix::LoginPolicy::CertOnly ||
                    hostRecord->authType == Kestrix::AuthType::Passwd;
    std::shared_ptr<Kestrix::Token> token = application.token(hostRecord->tokenId);
    std::optional<Kestrix::TokenUserDesc> tokenRecord =
        Kestrix::findTokenUser(token->readUsers(), user, Kestrix::HostId{hostId});
    if (!tokenRecord) {
        throw Kestrix::NoUserRecordOnToken();
    }
    if (tokenRecord->authType != hostRecord->authType) {
        throw Kestrix::TokenAndLocalUserRecordsMismatch(translated(kAuthTypeMismatch));
    }
    if (tokenRecord->objectId != hostRecord->objectId) {
        throw Kestrix::TokenAndLocalUserRecordsMismatch(translated(kAuthObjectMismatch));
    }
    return {std::move(token), std::move(*tokenRecord), std::move(hostRecord)};
}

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
            std::string id;
            try {
                id = token->id();
            } catch (...) {
            }
            Kestrix::logger().logError(Kestrix::appendExceptionText("Token " + id + " was skipped", ": "));
        }
    }
    if (found.size() == 1) {
        return std::move(found.front());
    }
    if (found.empty()) {
        if (skipped) {
            throw Kestrix::TokenUsersDescParseError(Kestrix::tr(kUnparsedRecords));
        }
        throw Kestrix::UserUnknown(kNoDomainRecord);
    }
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
    throw Kestrix::TokenNotPresent(CKR_TOKEN_NOT_PRESENT, translated(kTokenIdNotFound));
}

} // namespace

AuthDesc lookUpAccount(Kestrix::Application& application, PamWrapper& wrapper, const std::string& user,
                       bool& tokenRequired)
{
    tokenRequired = false;
    const auto at = user.find('@');
    if (at == std::string::npos) {
        return lookUpLocal(application, user, tokenRequired);
    }
    return lookUpDomain(application, wrapper, user.substr(0, at), user.substr(at + 1));
}

} // namespace Pam
