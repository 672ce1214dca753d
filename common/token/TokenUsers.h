// The users description on a token: the accounts that may log on with it,
// each tied to its objects on the token by the object id. Stored as the
// JSON text of a public data object labelled "publicAuthDesc". A description
// is in stored order and holds no two records that match (same login and
// owner).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "token/AccountKinds.h"

namespace Kestrix {

// Owner of a domain account.
struct Domain {
    std::string name;
};

// Owner of a local account: the host identifier of the computer that has it.
struct HostId {
    std::string id;
};

struct TokenUserDesc {
    using Owner = std::variant<Domain, HostId>;

    std::string login;
    Owner owner;
    AuthType authType = AuthType::Invalid;
    DisconnectAction disconnectAction = DisconnectAction::Invalid;
    // CKA_ID of the certificate and key pair, or of the strong-password
    // object.
    std::vector<std::uint8_t> objectId;

    // The record of that login and owner. Domain accounts compare login and
    // domain ignoring case (the global locale's upper case); local accounts
    // compare both byte for byte.
    bool matches(const std::string& otherLogin, const Owner& otherOwner) const;
};

// A copy of the first matching record.
std::optional<TokenUserDesc> findTokenUser(const std::vector<TokenUserDesc>& users, const std::string& login,
                                           const TokenUserDesc::Owner& owner);
// Overwrites the first matching record in its place, or appends.
void setTokenUser(std::vector<TokenUserDesc>& users, const TokenUserDesc& user);
// ConfigRecordAlreadyExists when a matching record is present; the list
// stays.
void addTokenUser(std::vector<TokenUserDesc>& users, const TokenUserDesc& user);
// Erases the first record equal in every field (domains ignoring case);
// RecordNotFoundAtConfig when there is none.
void removeTokenUser(std::vector<TokenUserDesc>& users, const TokenUserDesc& user);
// The records added one by one: two that match throw.
std::vector<TokenUserDesc> makeTokenUsers(const std::vector<TokenUserDesc>& users);

// Compact JSON, members sorted by key, "domain" or "host_id" by the owner.
// Throws the JSON library's error for text that is not UTF-8.
std::string serializeTokenUsers(const std::vector<TokenUserDesc>& users);
// Any defect gives TokenUsersDescParseError, with the reason after its
// text; comments are skipped.
std::vector<TokenUserDesc> parseTokenUsers(const std::string& text);

// "lock" and "none", exactly; anything else reads as Invalid, and Invalid
// (or any value outside the enumeration) writes as null.
nlohmann::json disconnectActionToJson(DisconnectAction action);
DisconnectAction disconnectActionFromJson(const nlohmann::json& value);

} // namespace Kestrix
