// Lower-case hexadecimal text of byte strings, as the state files keep them.
#pragma once

#include <string>
#include <string_view>

#include "testtoken/state/Attributes.h"

namespace TestToken {

std::string toHex(const Bytes& bytes);
// Throws std::invalid_argument on an odd length or a non-hex character.
Bytes fromHex(std::string_view text);

} // namespace TestToken
