// A module's function tables with one checked wrapper per function: any
// result but CKR_OK is thrown as its Pkcs11Exception subclass.
#pragma once

#include "pkcs11/Cryptoki.h"
#include "pkcs11/FunctionTable.h"
#include "pkcs11/VendorDefinitions.h"

namespace vondrel::pkcs11 {

class FunctionLists {
public:
    FunctionLists(CK_FUNCTION_LIST_PTR functionList, ExtendedFunctionList* extendedFunctionList,
                  JcFunctionList* jcFunctionList) noexcept
        : functionList_(functionList), extendedFunctionList_(extendedFunctionList),
          jcFunctionList_(jcFunctionList)
    {
    }

    CK_FUNCTION_LIST_PTR getFunctionList() const noexcept { return functionList_; }
    ExtendedFunctionList* getExtendedFunctionList() const noexcept { return extendedFunctionList_; }
    JcFunctionList* getJcFunctionList() const noexcept { return jcFunctionList_; }

#define VONDREL_PKCS11_DECLARE_WRAPPER(name, function, parameters, arguments) void name parameters const;
    VONDREL_PKCS11_FUNCTIONS(VONDREL_PKCS11_DECLARE_WRAPPER)
#undef VONDREL_PKCS11_DECLARE_WRAPPER

    // Vendor entries; a module without the list gives
    // FunctionNotSupportedException without any call.
#define VONDREL_PKCS11_DECLARE_VENDOR_WRAPPER(name, list, entry, type, parameters, arguments) \
    void name parameters const;
    VONDREL_PKCS11_VENDOR_FUNCTIONS(VONDREL_PKCS11_DECLARE_VENDOR_WRAPPER)
#undef VONDREL_PKCS11_DECLARE_VENDOR_WRAPPER

private:
    CK_FUNCTION_LIST_PTR functionList_;
    ExtendedFunctionList* extendedFunctionList_;
    JcFunctionList* jcFunctionList_;
};

} // namespace vondrel::pkcs11
