// The engine's message digests and their selector. The hash digests run
// the software digester; the MAC digests join them with the MACs.
#pragma once

#include <openssl/engine.h>

namespace vdengine {

// Registers the digests on the engine and, with publishNames, in OpenSSL's
// name table (at bind); a failure undoes everything. 1/0. Without
// publishNames the names stay with another copy of the engine that holds
// them.
int vd_eng_make_digests(ENGINE* engine, bool publishNames);
// 1 only when every name published and the selector were removed.
int vd_eng_release_digests(ENGINE* engine);

} // namespace vdengine
