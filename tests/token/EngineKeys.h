// Keys for the tests that run with the crypto engine loaded and made the
// default for the whole test program (EngineKeys.cpp does that).
#pragma once

#include "token/OpensslOwners.h"

namespace KestrixTest {

// A GOST key of the type (NID 979, 980, 811) on the parameter set, made by
// the engine.
Kestrix::EvpPkeyOwner gostKey(int type, int paramset);

} // namespace KestrixTest
