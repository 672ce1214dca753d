// The module's one exported name.
#include "module/ForwardedCalls.h"

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    return ForwardToken::getFunctionList(list);
}
