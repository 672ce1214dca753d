#include "token/Translation.h"

#include <libintl.h>

namespace Kestrix {

std::string tr(const char* messageId) noexcept
{
    if (messageId == nullptr || *messageId == '\0') {
        return {};
    }
    try {
        return dgettext(kTextDomain, messageId);
    } catch (...) {
        // Only an allocation failure can get here; an empty text is the
        // least surprising answer for a function that never fails.
        return {};
    }
}

} // namespace Kestrix
