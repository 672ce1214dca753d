// Translation of the suite's message identifiers.
#pragma once

#include <string>

namespace Kestrix {

inline constexpr const char* kTextDomain = "kestrixsuite";

// The gettext translation of the identifier in the suite's text domain; the
// identifier itself when there is none, an empty text for null or empty.
std::string tr(const char* messageId) noexcept;

} // namespace Kestrix
