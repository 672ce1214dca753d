/*
 * Fills a two-place pattern and compares the result with a text, first untranslated and then
 * translated.
 */
#include "core/TranslatedFormat.h"

#include <libintl.h>

#include "core/Format.h"
#include "token/Translation.h"

namespace Utils {

bool matchesTranslatedFormat(const std::string& text, const std::string& pattern, const std::string& domain,
                             const std::string& first, const std::string& second)
{
    if (text == Kestrix::format(pattern, first, second)) {
        return true;
    }
    // Without a translation, dgettext returns the pattern itself, and the second comparison
    // repeats the first.
    const char* translated = dgettext(domain.empty() ? Kestrix::kTextDomain : domain.c_str(), pattern.c_str());
    return text == Kestrix::format(translated, first, second);
}

} // namespace Utils
