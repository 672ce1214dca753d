/*
 * Picks a string literal by switch, so the returned view stays valid for the whole program run.
 */
#include "token/AuthTypeDescription.h"

namespace Kestrix {

std::string_view authTypeDescription(AuthType type) noexcept
{
    switch (type) {
    case AuthType::Cert:
        return "certificate";
    case AuthType::Passwd:
        return "strong password";
    default:
        return "bad (unknown)";
    }
}

} // namespace Kestrix
