// How the token treats PINs: each wrong one counts, the PIN locks when no
// attempt is left, a correct one resets the count; new PINs must fit the
// token's length limits, the maker's PIN policy object and the weak-PIN rule.
#pragma once

#include <string_view>

#include "testtoken/state/TokenState.h"

namespace TestToken {

// CKR_OK, CKR_PIN_INCORRECT or CKR_PIN_LOCKED; counts the attempt.
CK_RV verifyPin(PinState& pin, std::string_view given);

// CKR_OK or the refusal of a new PIN for the user or the SO:
// CKR_PIN_LEN_RANGE outside the token's limits; for the user also
// CKR_INAPPROPRIATE_PIN against the policy's length and character rules,
// CKR_PIN_IN_HISTORY for a PIN within the policy's history, and
// CKR_PIN_TOO_WEAK where the token refuses weak PINs.
CK_RV checkNewPin(const TokenState& token, CK_USER_TYPE owner, std::string_view pin);

// Gives the PIN its new value with a fresh count, keeping the old one for the
// policy's history.
void replacePin(const TokenState& token, PinState& pin, std::string_view newPin);

} // namespace TestToken
