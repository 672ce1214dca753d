// Success must mean that the caller's own account authenticated: no user is
// preset, so a module that rewrites PAM_USER, or a login answer naming
// someone else, would otherwise unlock this session for another account.
#pragma once

#include <security/pam_appl.h>

namespace LockPam {

// Throws std::runtime_error unless PAM_USER names an account whose uid is
// this process's real uid.
void requireCallerAccount(pam_handle_t* handle);

} // namespace LockPam
