#include "logininfo/LastLoginInfo.h"

#include <nlohmann/json.hpp>

namespace Kestrix {

namespace {

constexpr const char* kDisconnectActionKey = "disconnect_action";
constexpr const char* kTokenIdKey = "token_id";

LastLoginInfo parseRecord(const std::string& text)
{
    const auto json = nlohmann::json::parse(text, nullptr, true, true);
    // at() also refuses a text that is no object.
    const auto action = json.at(kDisconnectActionKey).get<DisconnectAction>();
    const auto& tokenId = json.at(kTokenIdKey);
    if (action == DisconnectAction::Invalid || !tokenId.is_string()) {
        throw LastLoginInfoError("bad member");
    }
    return {tokenId.get<std::string>(), action};
}

} // namespace

std::string serializeLoginInfo(const LastLoginInfo& info)
{
    // The library keeps object keys sorted: the action comes first.
    const nlohmann::json json = {
        {kDisconnectActionKey, info.disconnectAction},
        {kTokenIdKey, info.tokenId},
    };
    return json.dump();
}

LastLoginInfo parseLoginInfo(const std::string& text)
{
    try {
        return parseRecord(text);
    } catch (...) {
        // One text for every defect: the record comes from a directory the
        // user owns, and says nothing more to its reader.
        throw LastLoginInfoError("Can't parse last login info");
    }
}

} // namespace Kestrix
