// Forgetting an entered secret once nothing needs it any more.
#pragma once

#include "primitives/records/AuthTokDesc.h"

namespace Gui {

// The texts are overwritten and emptied; the kind of secret stays.
inline void wipe(Primitives::AuthTokDesc& desc) noexcept
{
    desc.secret.clear();
    if (desc.otp) {
        desc.otp->clear();
        desc.otp.reset();
    }
}

} // namespace Gui
