// The token's call log: what a test reads to see which mechanism and which
// parameter bytes reached the token.
#pragma once

#include "testtoken/module/Module.h"

namespace TestToken {

// Appends the call to the log of the slot's token. The mechanism must not
// be null; a parameter pointer that is null with a length is no error here
// (the function then refuses it) and records no bytes.
void recordCall(Slot& slot, const char* function, const CK_MECHANISM& mechanism);

} // namespace TestToken
