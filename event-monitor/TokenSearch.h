// Where a token is: its slot in one library, read from the module itself.
#pragma once

#include <optional>
#include <string>

#include "pkcs11/Pkcs11.h"

namespace Kestrix {

// Brings the slot map's entry up to date from the module. The map's tokens
// follow the slot events, which the token monitor thread may not have taken
// yet, or may have lost to a failure.
void readSlotAfresh(vondrel::pkcs11::Slot& slot);

// The first slot of the library that holds the token; nothing when none
// does, when the slots cannot be listed, or for an empty identifier. A slot
// or token that cannot be read is not the one.
std::optional<CK_SLOT_ID> slotHoldingToken(vondrel::pkcs11::Pkcs11& library, const std::string& tokenId);

} // namespace Kestrix
