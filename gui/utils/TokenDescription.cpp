/*
 * Builds the description of one token from the user records on it, the host's configuration and
 * account records, and the token's PIN counters and kind. describeNewToken() reads the users
 * first, then applies the filter, then reads PIN state and model. Both reading steps write into
 * the same description, so one that throws leaves behind what it had already set. Read failures
 * end up as flags or missing entries in the result.
 */
#include "utils/TokenDescription.h"

#include <algorithm>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/CurrentException.h"
#include "core/GlobalConfig.h"
#include "core/Logger.h"
#include "primitives/records/TokenModel.h"
#include "token/Application.h"
#include "token/LocalUsers.h"
#include "token/TokenExceptions.h"
#include "token/TokenUsers.h"

namespace Utils {

namespace {

using Kestrix::TokenUserDesc;

// "login@domain" for a domain account, the login alone for a host one.
Username usernameOf(const TokenUserDesc& record)
{
    if (const auto* domain = std::get_if<Kestrix::Domain>(&record.owner)) {
        return Username(QString::fromStdString(record.login + "@" + domain->name));
    }
    return Username(QString::fromStdString(record.login));
}

// Only a record tied to a different host id is turned away; one with any other kind of owner, such
// as a domain, passes on every host.
bool ofThisHost(const TokenUserDesc& record, const std::string& hostId)
{
    const auto* host = std::get_if<Kestrix::HostId>(&record.owner);
    return host == nullptr || host->id == hostId;
}

// The entries stand on the left of the one-sided comparison.
bool anyEquals(const QList<Username>& entries, const Username& user)
{
    return std::any_of(entries.begin(), entries.end(), [&](const Username& entry) { return entry == user; });
}

// Yields the accounts the token offers before the host's own records are consulted. With a filter
// the result is either that one name or empty.
QList<Username> candidatesOf(const std::vector<TokenUserDesc>& records, const std::string& hostId,
                             const std::optional<Username>& filter)
{
    QList<Username> candidates;
    for (const TokenUserDesc& record : records) {
        if (ofThisHost(record, hostId)) {
            candidates.append(usernameOf(record));
        }
    }
    if (!filter) {
        return candidates;
    }
    // The filter as given, so that the screens show the user's own spelling.
    return anyEquals(candidates, *filter) ? QList<Username>{*filter} : QList<Username>{};
}

// Whether the host's records are unreadable while the token offers an
// account that needs them. A filter with a domain never needs them.
bool hostRecordsMissing(const QList<Username>& candidates, const std::optional<Username>& filter)
{
    if (filter && filter->hasDomain()) {
        return false;
    }
    // Called only to see whether it throws; the records themselves are fetched again by
    // hostRecordsOrNone().
    try {
        Kestrix::Application::instance().localUsers();
        return false;
    } catch (...) {
        // The candidates were already narrowed by the filter, so an empty list means the token has
        // no such account and the unreadable records do not matter.
        if (filter) {
            return anyEquals(candidates, *filter);
        }
        return std::any_of(candidates.begin(), candidates.end(),
                           [](const Username& candidate) { return !candidate.hasDomain(); });
    }
}

// A failure becomes an empty list, so domain accounts stay usable while host accounts find no
// record to vouch for them. The failure itself is reported through hostRecordsMissing().
std::vector<Kestrix::LocalUserDesc> hostRecordsOrNone()
{
    try {
        return Kestrix::Application::instance().localUsers();
    } catch (...) {
        return {};
    }
}

// A host account counts only when the host's record ties it to this token.
bool usableHere(const Username& candidate, const std::vector<Kestrix::LocalUserDesc>& hostRecords,
                const std::string& tokenId)
{
    if (candidate.hasDomain()) {
        return true;
    }
    // A record with the right login but another token's id is not enough: the same login may be
    // tied to a different token.
    const auto record = Kestrix::findLocalUser(hostRecords, candidate.toStdString());
    return record && record->tokenId == tokenId;
}

// Fills users, certificate days and the host-records flag; on a failure
// the description keeps what was set before it.
void describeUsers(Kestrix::Token& token, const std::string& tokenId, const std::optional<Username>& filter,
                   Primitives::TokenDesc& description)
{
    const std::vector<TokenUserDesc> records = token.readUsers();
    const std::string hostId = Kestrix::GlobalConfig::load().hostId;
    const QList<Username> candidates = candidatesOf(records, hostId, filter);
    // Set before the accounts and certificates are gone through, so the flag survives if reading a
    // certificate throws.
    description.localRecordsError = hostRecordsMissing(candidates, filter);

    const std::vector<Kestrix::LocalUserDesc> hostRecords = hostRecordsOrNone();
    for (const Username& candidate : candidates) {
        if (usableHere(candidate, hostRecords, tokenId)) {
            description.users.append(candidate);
        }
    }
    // Goes by the candidates and not by description.users, so a certificate account gets its days
    // even when the host's records rule it out. By now the user list is complete, and a throw here
    // costs only the remaining certificate entries.
    for (const TokenUserDesc& record : records) {
        const Username user = usernameOf(record);
        if (record.authType == Kestrix::AuthType::Cert && anyEquals(candidates, user)) {
            description.certificateDaysLeft.insert(user.toString(), token.certificateDaysLeft(record.objectId));
        }
    }
}

void describeInfo(Kestrix::Token& token, Primitives::TokenDesc& description)
{
    // A counter without a value leaves the flag false; only a reported 0 marks the PIN as blocked.
    const auto userLeft = token.userPinRetriesLeft();
    description.userPinBlocked = userLeft && *userLeft == 0;
    const auto adminLeft = token.adminPinRetriesLeft();
    description.adminPinBlocked = adminLeft && *adminLeft == 0;
    // Comes last, so if a PIN counter throws, the model stays UnknownModel as preset by
    // describeNewToken().
    description.model = tokenModelOf(token.kind(), [&] { return token.needsTouchConfirmation(); });
}

} // namespace

// The switch has no default, which lets a compiler warn when a new kind is added without a case. A
// value outside the listed kinds still ends at UnknownModel.
int tokenModelOf(vondrel::pkcs11::TokenKind kind, const std::function<bool()>& needsTouch)
{
    using vondrel::pkcs11::TokenKind;
    switch (kind) {
    case TokenKind::vondrelQuill2:
        return Primitives::VondrelQuill2;
    case TokenKind::vondrelQuill3:
        return needsTouch() ? Primitives::VondrelQuill3Touch : Primitives::VondrelQuill3;
    case TokenKind::vondrelPebble:
        return Primitives::VondrelPebble;
    case TokenKind::vondrelRelay:
        return Primitives::VondrelRelay;
    case TokenKind::jacartaGost:
        return Primitives::JaCartaGost;
    case TokenKind::jacartaPki:
        return Primitives::JaCartaPki;
    case TokenKind::yubikey:
        return Primitives::YubiKey;
    case TokenKind::unknown:
        break;
    }
    return Primitives::UnknownModel;
}

std::optional<Primitives::TokenDesc> describeNewToken(Kestrix::Token& token, const QString& id,
                                                      const std::optional<Username>& filter,
                                                      std::int64_t detectedAt)
{
    Primitives::TokenDesc description;
    description.id = id;
    description.model = Primitives::UnknownModel;
    description.detectedAt = detectedAt;

    try {
        describeUsers(token, id.toStdString(), filter, description);
    } catch (const Kestrix::TokenUsersDescParseError& error) {
        Kestrix::logger().logError(error.what());
        // Also exempts the token from the filter check below: its accounts are unknown, so it is
        // shown with the error and not silently left out.
        description.tokenRecordsError = true;
    } catch (...) {
        // A token, configuration or certificate that cannot be read leaves
        // the token with the accounts found so far.
    }

    // Compares with the usable accounts, so a host account that is on the token but tied to
    // another one does not satisfy the filter.
    if (filter && !description.tokenRecordsError && !anyEquals(description.users, *filter)) {
        return std::nullopt;
    }

    try {
        describeInfo(token, description);
    } catch (...) {
        Kestrix::logger().logError(Kestrix::appendExceptionText("Can't get info about token", ": "));
        // The accounts were read, but none is offered on a token whose PIN state is unknown. This
        // has to follow the filter check, which would otherwise find an empty list and drop the
        // token.
        description.users.clear();
        description.tokenInfoError = true;
    }
    return description;
}

} // namespace Utils
