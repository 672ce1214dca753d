// The OpenSSL group of a GOST R 34.10 parameter set, built from the curve
// the primitives library keeps for it.
#pragma once

#include <openssl/ec.h>

namespace vdengine {

// Gives the EC key the set's group, its curve name the set's NID. 1/0.
int vd_eng_fill_gost_ec_params(EC_KEY* key, int paramset);

} // namespace vdengine
