// The three list getters a loader looks up by name; Exports.cpp gives them
// their exported names, so each build of the module can choose which it has.
#pragma once

#include "pkcs11/VendorDefinitions.h"

namespace TestToken {

CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR list);
CK_RV getExtendedFunctionList(vondrel::pkcs11::ExtendedFunctionList** list);
CK_RV getJcFunctionList(vondrel::pkcs11::JcFunctionList** list);

} // namespace TestToken
