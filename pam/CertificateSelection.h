// sssd's certificate texts: the selection prompt, with entries as "[n]:" on
// a line of their own and the certificate's description on the next, and
// the notice of the certificate it took. Both are read by plain scans: they
// come from another program, and a recursive matcher runs out of stack on a
// long one, killing the program that hosts the PAM stack.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Pam {

// The longest text of the nested conversation the module takes: a longer
// prompt is refused, a longer message cut.
inline constexpr std::size_t kMaxNestedText = 16 * 1024;

// The number of the first entry whose description equals the label byte
// for byte; Pam::PamCodeException (PAM_CONV_ERR) when there is none.
// A prompt longer than kMaxNestedText is refused the same way.
std::string selectCertificate(const std::string& prompt, const std::string& label);

// The whole text is "Certificate", anything on one line, "selected".
bool isSelectionNotice(std::string_view text);

} // namespace Pam
