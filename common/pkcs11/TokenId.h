// The suite's token identifier.
#pragma once

#include <string>

#include "pkcs11/Cryptoki.h"

namespace vondrel::pkcs11 {

// For the other vendor's two models the serial followed by "-GOST" or
// "-PKI"; for every other token the serial read as hexadecimal, written in
// decimal, zero-padded to 10 digits. A serial without a hexadecimal digit
// throws std::invalid_argument, one beyond 64 bits std::out_of_range.
std::string makeTokenId(const CK_TOKEN_INFO& info);

} // namespace vondrel::pkcs11
