// What the module keeps between calls of its caller. The caller (sssd's
// p11_child) calls from one thread at a time, so there is no lock.
#pragma once

#include <memory>
#include <string>

#include "pkcs11/Cryptoki.h"
#include "pkcs11/Pkcs11.h"

namespace Kestrix::Wrapper {

struct ModuleState {
    // The chosen library as this module's C_Initialize loaded it; empty
    // before it and after C_Finalize. Its initialisation is shared with
    // the module's other users of the same library, so C_Finalize
    // finalises it only when none is left.
    std::shared_ptr<vondrel::pkcs11::Pkcs11> loadedLibrary;
    // Set by the first C_GetFunctionList that succeeds.
    std::string libraryPath;
    // The identifier of the only token C_GetSlotList shows; empty: no filter.
    std::string tokenIdFilter;
    // Zero until the first C_GetFunctionList that succeeds, then refilled
    // in place by each; its address is what callers hold.
    CK_FUNCTION_LIST functionList{};
};

// The module's one state, made when the module is loaded and released when
// it is unloaded.
ModuleState& moduleState() noexcept;

} // namespace Kestrix::Wrapper
