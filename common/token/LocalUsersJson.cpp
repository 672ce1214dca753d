// The JSON text of the local account records.
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/KestrixException.h"
#include "token/LocalUsers.h"
#include "utils/Hex.h"

namespace Kestrix {

namespace {

constexpr const char* kParseError =
    "Couldn't parse the local account records on the PC. Try run kestrix-cli reconfigure";

LocalUserDesc readRecord(const nlohmann::json& item)
{
    if (!item.is_object()) {
        throw std::runtime_error("a record is not an object");
    }
    LocalUserDesc user;
    user.login = item.at("login").get<std::string>();
    user.tokenId = item.at("token_id").get<std::string>();
    user.objectId = Utils::fromHex(item.at("object_id").get<std::string>());
    user.authType = item.at("auth_type").get<AuthType>();
    switch (user.authType) {
    case AuthType::Cert:
        user.cert = item.at("cert").get<std::string>();
        user.loginPolicy = item.at("login_policy").get<LoginPolicy>();
        if (user.loginPolicy == LoginPolicy::None || user.loginPolicy == LoginPolicy::Invalid) {
            throw std::runtime_error("a certificate record without a login policy");
        }
        break;
    case AuthType::Passwd:
        if (item.contains("login_policy")) {
            throw std::runtime_error("a password record with a login policy");
        }
        break;
    default:
        throw std::runtime_error("an unknown authentication type");
    }
    return user;
}

} // namespace

std::string serializeLocalUsers(const std::vector<LocalUserDesc>& users)
{
    nlohmann::json records = nlohmann::json::array();
    for (const LocalUserDesc& user : users) {
        // Objects keep their keys sorted, which is the file's member order.
        nlohmann::json record = {
            {"login", user.login},
            {"token_id", user.tokenId},
            {"object_id", Utils::toHex(user.objectId)},
            {"auth_type", user.authType},
        };
        if (user.authType == AuthType::Cert) {
            record["cert"] = user.cert;
            record["login_policy"] = user.loginPolicy;
        }
        records.push_back(std::move(record));
    }
    return records.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

std::vector<LocalUserDesc> parseLocalUsers(const std::string& text)
{
    try {
        const auto document = nlohmann::json::parse(text, nullptr, true, true);
        // The list the writer writes, and nothing else: a null or an object
        // read as no records would let a token-only account fall through to
        // the password.
        if (!document.is_array()) {
            throw std::runtime_error("the top level is not a list of records");
        }
        std::vector<LocalUserDesc> users;
        for (const nlohmann::json& item : document) {
            users.push_back(readRecord(item));
        }
        return makeLocalUsers(users);
    } catch (...) {
        // One text for every defect: the administrator's remedy is the same.
        throw LocalUsersDescError(kParseError);
    }
}

} // namespace Kestrix
