// Whether the token logon is in force, read from the host's PAM stacks
// themselves rather than from the suite's own records.
#pragma once

namespace Kestrix {

// True when a stack of /etc/pam.d other than the suite's own nested
// services loads pam_kestrix.so on a line that is not a comment.
bool pamStacksLoadTheModule();

} // namespace Kestrix
