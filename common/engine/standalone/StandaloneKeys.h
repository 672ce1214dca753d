// Loading a key pair from a token by "pkcs11:" URI: the loaders the ENGINE
// calls for ENGINE_load_private_key and ENGINE_load_public_key.
#pragma once

#include <openssl/engine.h>
#include <openssl/ui.h>

namespace vdengine {

EVP_PKEY* vd_eng_standalone_load_private_key(ENGINE* engine, const char* uri, UI_METHOD* ui, void* callbackData);
EVP_PKEY* vd_eng_standalone_load_public_key(ENGINE* engine, const char* uri, UI_METHOD* ui, void* callbackData);

} // namespace vdengine
