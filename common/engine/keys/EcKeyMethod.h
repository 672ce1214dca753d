// The engine's EC key method: OpenSSL's default with finish, copy, sign_sig
// and compute_key sent to an attached key object when there is one.
#pragma once

#include <openssl/ec.h>

namespace vdengine {

// Made once at bind (with the "vdengine ec_key" ex-data indexes); 1/0.
int vd_eng_make_ec_key_method(EC_KEY_METHOD** method);
void vd_eng_free_ec_key_method();
const EC_KEY_METHOD* vd_eng_ec_key_method();

} // namespace vdengine
