// The helper's one PAM transaction of the service "fly-qdm".
#pragma once

#include "core/PamClient.h"

namespace LockPam {

inline constexpr const char* kPamService = "fly-qdm";

// Authentication, account check and the secret change the account needs.
// Returns when all succeeded for the caller's own account; throws
// otherwise.
void runTransaction(const Pam::ConversationHandlers& handlers);

} // namespace LockPam
