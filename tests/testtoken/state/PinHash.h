// PINs are kept on disk only as salted SHA-256 hashes.
#pragma once

#include <string>
#include <string_view>

namespace TestToken {

// "<salt hex>:<hash hex>" with a fresh random salt.
std::string hashPin(std::string_view pin);

// True when the PIN is the one the stored hash was made from.
bool pinMatches(const std::string& storedHash, std::string_view pin);

} // namespace TestToken
