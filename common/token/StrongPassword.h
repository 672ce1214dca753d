// The strong password of a password account as it is kept on the token:
// scrambled with a keystream seeded by the token's serial number and closed
// by the CRC-32 of the password, so a value copied to another token or
// damaged does not read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "token/Token.h"
#include "token/TokenExceptions.h"
#include "utils/SecureString.h"

namespace Kestrix {

// The password kept for the object id; BadTokenContent when there is none.
Utils::SecureString getStrongPassword(Token& token, const Token::ObjectId& id);

namespace details {

// The serialNumber field of CK_TOKEN_INFO as the token gives it: 16
// characters, blank padded, no terminator.
using SerialNumber = std::span<const unsigned char, 16>;

// The errors of an object id with no strong-password object and with more
// than one.
BadTokenContent noStrongPasswordObject();
BadTokenContent multipleStrongPasswordObjects();

// CRC-32 of IEEE 802.3 and zlib.
std::uint32_t crc32(const void* data, std::size_t length) noexcept;

// The CKA_VALUE bytes: the password's bytes and then its CRC-32 (least
// significant byte first), each XORed with the next keystream byte.
std::vector<std::uint8_t> scrambleStrongPassword(const Utils::SecureString& password, SerialNumber serial);
// CorruptedStrongPassword for a value shorter than its check, one written
// with another serial number, or a damaged one.
Utils::SecureString descrambleStrongPassword(const std::vector<std::uint8_t>& value, SerialNumber serial);

} // namespace details
} // namespace Kestrix
