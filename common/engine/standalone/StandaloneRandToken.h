// Control command rand_token: the random bytes of the engine's random
// method come from the token a "pkcs11:" URI names.
#pragma once

#include <openssl/engine.h>

namespace vdengine {

// Opens a session on the first token that matches the URI's token
// attributes and installs it as the random session. 1/0.
int vd_eng_standalone_set_rand_token(ENGINE* engine, const char* uri);

} // namespace vdengine
