/*
 * Looks texts up through gettext and compares given texts with an identifier or its translation.
 */
#include "core/Translate.h"

#include <libintl.h>

#include "token/Translation.h"

namespace Utils {

namespace {

bool isEmpty(const char* text) { return text == nullptr || *text == '\0'; }

const char* domainOrOwn(const char* domain) { return isEmpty(domain) ? Kestrix::kTextDomain : domain; }

} // namespace

std::string translate(const char* messageId, const char* domain)
{
    if (!isEmpty(domain)) {
        return messageId == nullptr ? std::string() : std::string(dgettext(domain, messageId));
    }
    return Kestrix::tr(messageId);
}

std::string translatePlural(const char* singular, const char* plural, unsigned long count)
{
    if (isEmpty(singular)) {
        return {};
    }
    // Without a plural, the singular serves for every count.
    return dngettext(Kestrix::kTextDomain, singular, plural != nullptr ? plural : singular, count);
}

bool containsTranslated(const std::string& text, const char* messageId)
{
    const std::string id = messageId != nullptr ? messageId : "";
    // An empty identifier is found in any text, so null or empty returns true here.
    if (text.find(id) != std::string::npos) {
        return true;
    }
    return text.find(Kestrix::tr(messageId)) != std::string::npos;
}

bool matchesTranslated(const std::string& text, const char* messageId, const char* domain)
{
    if (messageId == nullptr) {
        return false;
    }
    // The identifier is tried first, so an English prompt is recognised even when the process runs
    // in another language.
    return text == messageId || text == dgettext(domainOrOwn(domain), messageId);
}

} // namespace Utils
