// The GOST R 34.10 parameter sets the engine makes keys on: one table per
// signature key type, and the OpenSSL group of a set.
#pragma once

#include <openssl/ec.h>

namespace vdengine {

// A curve in hexadecimal: y^2 = x^3 + ax + b over p, base point (x, y) of
// order q.
struct GostCurve {
    const char* a;
    const char* b;
    const char* p;
    const char* q;
    const char* x;
    const char* y;
    const char* cofactor;
};

struct GostParamset {
    int nid; // 0 ends a table
    const GostCurve* curve;
};

// The row of the key type's table (811, 979 or 980), or null.
const GostParamset* vd_eng_find_gost_paramset(int keyType, int paramset);
// Gives the EC key the set's group, its curve name the set's NID. 1/0.
int vd_eng_fill_gost_ec_params(EC_KEY* key, int paramset);

// The key type a 2012 parameter set belongs to (979 or 980), else 0.
int vd_eng_gost2012_key_type(int paramset);

} // namespace vdengine
