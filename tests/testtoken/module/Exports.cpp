// The module's exported symbols. Built twice: with the two vendor lists (the
// vendors' modules) and without (a module that knows only the standard).
#include "testtoken/module/EntryPoints.h"

#define TESTTOKEN_EXPORT extern "C" __attribute__((visibility("default")))

TESTTOKEN_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    return TestToken::getFunctionList(list);
}

#if TESTTOKEN_WITH_VENDOR_LISTS
TESTTOKEN_EXPORT CK_RV C_EX_GetFunctionListExtended(vondrel::pkcs11::ExtendedFunctionList** list)
{
    return TestToken::getExtendedFunctionList(list);
}

TESTTOKEN_EXPORT CK_RV JC_GetFunctionList(vondrel::pkcs11::JcFunctionList** list)
{
    return TestToken::getJcFunctionList(list);
}
#endif
