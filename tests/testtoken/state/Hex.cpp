/*
 * Writes each byte as two hex digits, high half first, and reads such text back, taking upper-case
 * digits too.
 */
#include "testtoken/state/Hex.h"

#include <stdexcept>

namespace TestToken {

namespace {

int nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::invalid_argument("not a hex digit");
}

} // namespace

std::string toHex(const Bytes& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (CK_BYTE b : bytes) {
        // The byte 0xA5 gives 'a' from the shift and then '5' from the mask.
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

Bytes fromHex(std::string_view text)
{
    // Must come before the loop, which reads text[i + 1] and would pass the end on an odd length.
    if (text.size() % 2 != 0)
        throw std::invalid_argument("odd length of a hex text");
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2)
        bytes.push_back(static_cast<CK_BYTE>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    return bytes;
}

} // namespace TestToken
