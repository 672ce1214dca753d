// Lines of the lock-screen helper's channel as the driver reads them: any
// bytes. A line is taken whole or refused with a standard exception; the
// items handed over before a refusal, or for a line taken whole, are the
// channel's keys in ascending order with their texts, and a line taken
// whole is null, an empty array or an object of exactly those members.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "FuzzCheck.h"
#include "lock-screen/LockPamLine.h"

namespace {

using LockScreen::LockPamKey;

const char* keyName(LockPamKey key)
{
    switch (key) {
    case LockPamKey::Message:
        return "MSG";
    case LockPamKey::Error:
        return "ERR";
    case LockPamKey::Prompt:
        return "PROMPT";
    }
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::vector<std::pair<std::string, std::string>> items;
    bool taken = true;
    try {
        LockScreen::walkLockPamLine(line, [&](LockPamKey key, const std::string& text) {
            items.emplace_back(keyName(key), text);
        });
    } catch (const std::exception&) {
        taken = false;
    }
    for (std::size_t i = 1; i < items.size(); ++i) {
        check(items[i - 1].first < items[i].first);
    }
    if (!taken) {
        return 0;
    }
    const auto value = nlohmann::json::parse(line, nullptr, false, true);
    check(value.is_null() || (value.is_array() && value.empty()) || value.is_object());
    if (value.is_object()) {
        check(value.size() == items.size());
        for (const auto& [key, text] : items) {
            check(value.contains(key) && value.at(key).is_string() && value.at(key).get<std::string>() == text);
        }
    }
    return 0;
}
