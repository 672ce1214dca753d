/*
 * Loads no keys: both loaders ignore their arguments and return null, OpenSSL's sign of failure,
 * without raising an error here.
 */
#include "StandaloneKeys.h"

namespace vdengine {

EVP_PKEY* vd_eng_standalone_load_private_key(ENGINE*, const char*, UI_METHOD*, void*)
{
    return nullptr;
}

EVP_PKEY* vd_eng_standalone_load_public_key(ENGINE*, const char*, UI_METHOD*, void*)
{
    return nullptr;
}

} // namespace vdengine
