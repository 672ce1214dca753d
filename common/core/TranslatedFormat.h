// Comparing a text with a printf-style template filled in, in English and
// in the template's translation.
#pragma once

#include <string>

namespace Utils {

// The template (two "%s") filled with first and second equals the text, in
// English or as its translation in the domain (empty: the suite's own).
// boost::format's exception passes when a template does not take both.
bool matchesTranslatedFormat(const std::string& text, const std::string& pattern, const std::string& domain,
                             const std::string& first, const std::string& second);

} // namespace Utils
