// The module's function list: C_Initialize, C_Finalize and C_GetSlotList of
// its own, every other entry handed to the chosen vendor library.
#pragma once

#include "pkcs11/Cryptoki.h"

namespace Kestrix::Wrapper {

// Chooses library and token afresh, fills the module's list and hands out
// its address. Never throws: every outcome is a return value.
// The version given and the module's 68 entries, each in its standard
// place.
void fillFunctionList(CK_FUNCTION_LIST& list, CK_VERSION version);

CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR functionList) noexcept;

} // namespace Kestrix::Wrapper
