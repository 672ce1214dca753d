// The module's own function list: SoftHSM2's, with the calls in which it
// differs from the vendors' libraries replaced (the library information,
// the slot list, and the privacy of new data objects).
#pragma once

#include "pkcs11/Cryptoki.h"

namespace ForwardToken {

// Built on the first call; fails when SoftHSM2 cannot be loaded.
CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR list) noexcept;

} // namespace ForwardToken
