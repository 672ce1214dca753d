/*
 * Finds the other vendor's kind by searching the model for a known name, and a kind's display name
 * by using its number as an index.
 */
#include "pkcs11/TokenKind.h"

#include <array>

namespace vondrel::pkcs11 {

TokenKind getJaCartaKind(std::string_view model)
{
    if (model.find("JaCarta GOST 2.0") != std::string_view::npos) {
        return TokenKind::jacartaGost;
    }
    if (model.find("JaCarta Laser") != std::string_view::npos) {
        return TokenKind::jacartaPki;
    }
    return TokenKind::unknown;
}

std::string tokenKindName(TokenKind kind)
{
    // Must follow the enumeration's order: jacartaPki is 6 and picks the seventh name.
    static const std::array<std::string, 8> names{
        "unknown",      "Vondrel Quill 2.0", "Vondrel Quill 3.0", "Vondrel Pebble",
        "Vondrel Relay", "Jacarta GOST",     "Jacarta PKI",       "yubikey",
    };
    const auto index = static_cast<std::size_t>(kind);
    return index < names.size() ? names[index] : std::string();
}

} // namespace vondrel::pkcs11
