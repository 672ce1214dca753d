#include "LockPamLine.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace LockScreen {

namespace {

LockPamKey keyOf(const std::string& key)
{
    if (key == "MSG") {
        return LockPamKey::Message;
    }
    if (key == "ERR") {
        return LockPamKey::Error;
    }
    if (key == "PROMPT") {
        return LockPamKey::Prompt;
    }
    throw std::runtime_error("Unknown response");
}

} // namespace

void walkLockPamLine(std::string_view line, const std::function<void(LockPamKey, const std::string&)>& onItem)
{
    const nlohmann::json value = nlohmann::json::parse(line, nullptr, true, true);
    if (value.is_null()) {
        return;
    }
    if (!value.is_object()) {
        // An array's elements would be keyed "0", "1"..., a lone value by
        // the empty key: none is a key of the channel.
        if (value.is_array() && value.empty()) {
            return;
        }
        throw std::runtime_error("Unknown response");
    }
    // The library keeps an object's members sorted by key.
    for (const auto& [key, text] : value.items()) {
        const LockPamKey kind = keyOf(key);
        onItem(kind, text.get<std::string>());
    }
}

} // namespace LockScreen
