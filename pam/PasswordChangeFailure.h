// What a failed password change returns to libpam and shows the user.
// Called inside chauthtok's catch handler, on the exception it caught.
#pragma once

#include "AuthenticationFailure.h"

namespace Pam {

// The ordered table of exceptions: the first row whose class is the
// exception's or one of its bases decides.
FailureOutcome classifyPasswordChangeFailure() noexcept;

} // namespace Pam
