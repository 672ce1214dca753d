// Reads one line of kestrix-lockpam's channel: a JSON object whose members
// "MSG", "ERR" and "PROMPT" carry PAM's texts.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace LockScreen {

enum class LockPamKey { Message, Error, Prompt };

// Hands each item of the line to the callback as it walks it: an object's
// members in ascending key order; null has none. Throws (a JSON error, or
// std::runtime_error "Unknown response" for any other key or for a value
// that is no object) at the first item it cannot take; the items before it
// have already been handed over.
void walkLockPamLine(std::string_view line, const std::function<void(LockPamKey, const std::string&)>& onItem);

} // namespace LockScreen
