// The suite's token kinds and their display names.
#pragma once

#include <string>
#include <string_view>

namespace vondrel::pkcs11 {

enum class TokenKind : int {
    unknown = 0,
    vondrelQuill2 = 1,
    vondrelQuill3 = 2,
    vondrelPebble = 3,
    vondrelRelay = 4,
    jacartaGost = 5,
    jacartaPki = 6,
    yubikey = 7,
};

// The other vendor's kind from the 16-character model field: GOST, PKI or
// unknown.
TokenKind getJaCartaKind(std::string_view model);

// The display name, or an empty text for a value outside the kinds.
std::string tokenKindName(TokenKind kind);

} // namespace vondrel::pkcs11
