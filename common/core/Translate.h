// gettext helpers around the suite's text domain and foreign ones (Linux-PAM,
// sssd), for showing texts and for recognising translated prompts.
#pragma once

#include <string>

namespace Utils {

// With a domain: its translation there. Without: the translation in the
// suite's domain, an empty text for an empty identifier.
std::string translate(const char* messageId, const char* domain = "");
std::string translatePlural(const char* singular, const char* plural, unsigned long count);

// The text contains the identifier or its translation in the suite's domain.
bool containsTranslated(const std::string& text, const char* messageId);
// The text equals the identifier or its translation in the domain (empty:
// the suite's own).
bool matchesTranslated(const std::string& text, const char* messageId, const char* domain = "");

} // namespace Utils
