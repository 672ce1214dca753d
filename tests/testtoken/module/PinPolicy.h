// The maker's PIN policy, read from the token's hardware-feature object of
// type vendorPinPolicy; attributes it lacks impose nothing.
#pragma once

#include <optional>

#include "testtoken/state/TokenState.h"

namespace TestToken {

struct PinPolicy {
    CK_BYTE minLength = 0;
    CK_BYTE historyDepth = 0;
    bool digitRequired = false;
    bool uppercaseRequired = false;
    bool lowercaseRequired = false;
    bool specialCharRequired = false;
    bool differentCharsRequired = false;
};

// The first policy object's rules, or nothing when the token has none.
std::optional<PinPolicy> pinPolicyOf(const TokenState& token);

} // namespace TestToken
