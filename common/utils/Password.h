// Strong passwords for the token's strong-password object.
#pragma once

#include <cstddef>

#include "utils/SecureString.h"

namespace Utils {

// n characters cycling through digits, lower case, upper case and
// punctuation (without '-' and '='), then shuffled; drawn from the system's
// cryptographic random source.
SecureString generatePassword(std::size_t length);

} // namespace Utils
