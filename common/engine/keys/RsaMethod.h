// The engine's RSA method: OpenSSL's default RSA method with private
// encrypt, private decrypt and finish sent to an attached key object.
#pragma once

#include <openssl/rsa.h>

namespace vdengine {

// Made at bind (with the "vdengine rsa" ex-data indexes); 1/0.
int vd_eng_make_rsa_method();
void vd_eng_free_rsa_method();
RSA_METHOD* vd_eng_rsa_method();

} // namespace vdengine
