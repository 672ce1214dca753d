// Putting a token into a slot, for the control API and for the module's
// insertions at a chosen call: one slot file written whole, which a loaded
// module sees at its next look and a blocked C_WaitForSlotEvent wakes for.
#pragma once

#include <string>

#include "testtoken/state/StateLayout.h"

namespace TestToken {

// Puts the token into the empty slot. Throws std::logic_error when the slot
// holds a token or the token sits in another slot, std::runtime_error for an
// unknown token.
void insertToken(const StateLayout& layout, CK_SLOT_ID slot, const std::string& name);

// Sixteen hexadecimal digits, for insertion nonces and setting ids.
std::string randomId();

} // namespace TestToken
