// The module's only exported symbol.
#include "WrapperFunctions.h"

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR functionList)
{
    return Kestrix::Wrapper::getFunctionList(functionList);
}
