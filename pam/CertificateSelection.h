// The answer to sssd's certificate selection prompt: entries as "[n]:" on a
// line of their own and the certificate's description on the next.
#pragma once

#include <string>

namespace Pam {

// The number of the first entry whose description equals the label byte
// for byte; Pam::PamCodeException (PAM_CONV_ERR) when there is none.
std::string selectCertificate(const std::string& prompt, const std::string& label);

} // namespace Pam
