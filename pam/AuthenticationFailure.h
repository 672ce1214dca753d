// What a failed authentication returns to libpam and tells the log and the
// user. Called inside the flow's catch handler, on the exception it caught.
#pragma once

#include <string>

#include "AccountLookup.h"
#include "PamWrapper.h"

namespace Pam {

struct FailureOutcome {
    int code;
    // Whether the user is shown the failure text.
    bool shown;

    bool operator==(const FailureOutcome&) const = default;
};

// The ordered table of exceptions: the first row whose class is the
// exception's or one of its bases decides.
FailureOutcome classifyAuthenticationFailure() noexcept;

// The suite exception's user text, else the translated "Authentication
// failed. Contact the Administrator"; the translated "An unknown error has
// occurred" for anything but a standard exception.
std::string failureText() noexcept;

// "unsuccessful authentication for user <user> with error code <name>:
// <what>", as an info line of the installed logger.
void logAuthenticationFailure(const std::string& user, int code) noexcept;

// Logs, shows what the user is to see and returns the PAM result. When the
// account needs the token, every failure is PAM_SERVICE_ERR, and a missing
// token is named as the reason. Until the lookup knows the account's rules,
// every failure but an account without a record (PAM_USER_UNKNOWN) is
// PAM_SERVICE_ERR too: the module cannot tell that the password may do.
int translateAuthenticationFailure(PamWrapper& wrapper, const std::string& user, const TokenDemand& demand) noexcept;

} // namespace Pam
