// The PKCS#11 module of the standalone mode (control command pkcs11_path):
// one per process, loaded and initialised by the command, finalised (when
// this part initialised it) and unloaded by the engine's destroy.
#pragma once

#include <openssl/engine.h>
#include <p11-kit/pkcs11.h>

namespace vdengine {

// The loaded module's function list, or null.
CK_FUNCTION_LIST_PTR vd_eng_standalone_functions();

// Loads and initialises the module at the path. 0 with the reason raised;
// a failed attempt leaves nothing loaded.
int vd_eng_standalone_set_pkcs11_path(ENGINE* engine, const char* path);

// C_Finalize (when this part initialised the module) and dlclose. 1 also
// when no module is loaded.
int vd_eng_standalone_unload_module();

// Raises the reason for a PKCS#11 return value.
void vd_eng_standalone_raise_rv(CK_RV rv);

} // namespace vdengine
