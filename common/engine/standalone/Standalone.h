// The standalone part of the engine, bound only by the dynamic-engine
// loader: the control commands enable_rand, pkcs11_path and rand_token, and
// key loading by "pkcs11:" URI.
#pragma once

#include <openssl/engine.h>

namespace vdengine {

// Installs the key loaders, the command definitions and the control
// function. 1/0.
int vd_eng_standalone_bind(ENGINE* engine);

// Finalises and unloads the module this part loaded, then removes the
// control function and the command definitions. 0 leaves a module whose
// C_Finalize failed loaded (with its reason raised).
int vd_eng_standalone_destroy(ENGINE* engine);

} // namespace vdengine
