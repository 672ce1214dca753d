// The token object's calls into the token library, with their failures
// turned into the suite's exceptions.
#pragma once

#include "core/TokenErrorTranslation.h"

namespace Kestrix::details {

// Runs the calls; whatever they throw leaves through the translation, so the
// suite's own exceptions pass unchanged.
template <typename Calls>
auto translated(Calls&& calls)
{
    try {
        return calls();
    } catch (...) {
        translatePkcs11Exception();
    }
}

} // namespace Kestrix::details
