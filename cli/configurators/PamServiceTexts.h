// The texts of the PAM files the tool generates: the nested services that
// pam_kestrix runs by name and the two stacks of ALT's control.
#pragma once

#include <string>

namespace Kestrix::details {

enum class LocalPasswordModule { Unix, Tcb };

// The host's system-auth state as control reports it, reduced to the two
// stack forms.
enum class ControlStackForm { Local, Sssd };

std::string sssPasswdService();
std::string sssCertService();
// The options follow the module name directly, as taken from the host's
// password line.
std::string localPasswdService(LocalPasswordModule module, const std::string& passwordOptions);

std::string systemAuthStack(ControlStackForm form);
std::string systemAuthUseFirstPassStack(ControlStackForm form);

} // namespace Kestrix::details
