// Hex encoding of byte strings (object identifiers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Utils {

// Two lower-case digits per byte.
std::string toHex(const std::vector<std::uint8_t>& bytes);
// Both cases accepted; Boost.Algorithm's exceptions on bad input.
std::vector<std::uint8_t> fromHex(const std::string& text);

} // namespace Utils
