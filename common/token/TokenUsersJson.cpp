// The JSON text of a users description.
#include "core/CurrentException.h"
#include "core/Format.h"
#include "token/JsonRecords.h"
#include "token/TokenExceptions.h"
#include "token/TokenUsers.h"
#include "token/Translation.h"
#include "utils/Hex.h"

namespace Kestrix {

namespace {

constexpr const char* kParseError = "Couldn't parse the account records on the token";

// The login serves only the error text, so readRecord must have read it first.
TokenUserDesc::Owner readOwner(const nlohmann::json& item, const std::string& login)
{
    // A record that names both is a domain record.
    if (item.contains("domain")) {
        return Domain{item.at("domain").get<std::string>()};
    }
    if (item.contains("host_id")) {
        return HostId{item.at("host_id").get<std::string>()};
    }
    throw ConfigurationError(format("Unknown user type (domain or local) for: %1%", login));
}

// at throws for a missing member and get for one of the wrong type, so no half-read record comes
// back; parseTokenUsers turns these into its own error.
TokenUserDesc readRecord(const nlohmann::json& item)
{
    TokenUserDesc user;
    user.login = item.at("login").get<std::string>();
    user.owner = readOwner(item, user.login);
    // Kept as JSON because the enumeration no longer holds the stored text that the error below
    // quotes.
    const nlohmann::json& authType = item.at("auth_type");
    user.authType = authType.get<AuthType>();
    user.disconnectAction = disconnectActionFromJson(item.at("disconnect_action"));
    user.objectId = Utils::fromHex(item.at("object_id").get<std::string>());
    // An Invalid authentication type is refused, while an Invalid disconnect action is let
    // through. A string is quoted bare, another value as its JSON text.
    if (user.authType == AuthType::Invalid) {
        throw ConfigurationError(
            format("Bad auth type provided: %1%", authType.is_string() ? authType.get<std::string>() : authType.dump()));
    }
    return user;
}

} // namespace

nlohmann::json disconnectActionToJson(DisconnectAction action)
{
    return action;
}

DisconnectAction disconnectActionFromJson(const nlohmann::json& value)
{
    return value.get<DisconnectAction>();
}

std::string serializeTokenUsers(const std::vector<TokenUserDesc>& users)
{
    // An explicit array, so that an empty list gives "[]"; a default-constructed value would be
    // written as "null".
    nlohmann::json records = nlohmann::json::array();
    for (const TokenUserDesc& user : users) {
        // Objects keep their keys sorted, which is the stored member order.
        nlohmann::json record = {
            {"login", user.login},
            {"object_id", Utils::toHex(user.objectId)},
            {"auth_type", user.authType},
            {"disconnect_action", disconnectActionToJson(user.disconnectAction)},
        };
        if (const auto* domain = std::get_if<Domain>(&user.owner)) {
            record["domain"] = domain->name;
        } else {
            record["host_id"] = std::get<HostId>(user.owner).id;
        }
        records.push_back(std::move(record));
    }
    // An indent of -1 keeps the text on one line, false leaves non-ASCII letters as UTF-8 instead
    // of escapes, and strict makes bad UTF-8 throw.
    return records.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

std::vector<TokenUserDesc> parseTokenUsers(const std::string& text)
{
    try {
        const auto document = nlohmann::json::parse(text, nullptr, true, true);
        std::vector<TokenUserDesc> users;
        for (const nlohmann::json& item : details::jsonRecords(document)) {
            users.push_back(readRecord(item));
        }
        // Still inside the try, so two matching records come out as a parse error like the other
        // defects.
        return makeTokenUsers(users);
    } catch (...) {
        // The reason joins only the first text; the translated one stays the bare message.
        throw TokenUsersDescParseError(ErrorText{appendExceptionText(kParseError, ": "), tr(kParseError)});
    }
}

} // namespace Kestrix
