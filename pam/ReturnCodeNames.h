// Names of the PAM return codes, for log lines.
#pragma once

#include <string>

namespace Pam {

// Linux-PAM's name of 0 to 31 ("PAM_SUCCESS" ...), any other value as its
// decimal number.
std::string returnCodeName(int code);

} // namespace Pam
