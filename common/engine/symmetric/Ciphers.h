// The engine's symmetric ciphers and their selector: GOST 28147-89, and
// Magma and Kuznyechik in the modes of GOST R 34.13-2015, each run by a
// crypter in the cipher context.
#pragma once

#include <openssl/engine.h>

namespace vdengine {

// Registers the ciphers on the engine and, with publishNames, the ciphers
// and their aliases in OpenSSL's name table (at bind); a failure undoes
// everything. 1/0. Without publishNames the names stay with another copy
// of the engine that holds them.
int vd_eng_make_ciphers(ENGINE* engine, bool publishNames);
// 1 only when every name and alias published and the selector were removed.
int vd_eng_release_ciphers(ENGINE* engine);

} // namespace vdengine
