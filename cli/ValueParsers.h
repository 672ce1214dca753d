// Option texts turned into the suite's values, and the names the report
// shows for login policies and disconnect actions.
#pragma once

#include <set>
#include <string>

#include "core/GlobalConfig.h"
#include "token/AccountKinds.h"

namespace Kestrix {

// "yes" or "no" in any letter case; BadArgumentsError otherwise.
bool parseUseSystemGui(const std::string& text);
// BadArgumentsError "Unknown domain type" for an unknown or excluded kind.
DomainType parseDomainTypeOption(const std::string& text, const std::set<DomainType>& excluded);
// "none", "certonly", "certandpass", exactly; otherwise a KestrixException
// with a translated user message.
LoginPolicy parseLoginPolicy(const std::string& text);
// "lock" or "none", exactly; otherwise as above.
DisconnectAction parseDisconnectAction(const std::string& text);

// "bad (unknown)" for a value outside the enumeration.
const char* loginPolicyDisplayName(LoginPolicy policy) noexcept;
const char* disconnectActionDisplayName(DisconnectAction action) noexcept;

} // namespace Kestrix
