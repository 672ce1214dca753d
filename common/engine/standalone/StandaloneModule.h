// The PKCS#11 module of the standalone mode (control command pkcs11_path):
// one per process, loaded and initialised by the command, given up and
// unloaded by the engine's destroy. Its initialisation is counted with the
// program's other users of the same module (the token library's objects):
// the last one finalises it.
#pragma once

#include <openssl/engine.h>
#include <p11-kit/pkcs11.h>

namespace vdengine {

// The loaded module's function list, or null.
CK_FUNCTION_LIST_PTR vd_eng_standalone_functions();

// Loads and initialises the module at the path. 0 with the reason raised;
// a failed attempt leaves nothing loaded.
int vd_eng_standalone_set_pkcs11_path(ENGINE* engine, const char* path);

// This part's share of the module given up (C_Finalize when it was the
// last and the module was initialised in the program) and dlclose. 1 also
// when no module is loaded.
int vd_eng_standalone_unload_module();

// Raises the reason for a PKCS#11 return value.
void vd_eng_standalone_raise_rv(CK_RV rv);

} // namespace vdengine
