// The PAM environment carried from one transaction to another: the nested
// session sees the outer variables, and the outer session gets what the
// nested one set.
#pragma once

#include <security/pam_appl.h>

namespace Pam {

// Every NAME=value of the source put into the target, in the source's
// order. Pam::PamCodeException: PAM_SESSION_ERR when the source's list
// cannot be had, else the code of the first put that fails. The list's
// copies are wiped either way: values may be secrets.
void copyPamEnv(pam_handle_t* from, pam_handle_t* to);

} // namespace Pam
