// Finding the PAM user's token and records: a name without "@" is a local
// account of the host, one with "@" a domain account looked for on every
// inserted token.
#pragma once

#include <string>

#include "AuthDesc.h"
#include "PamWrapper.h"
#include "token/Application.h"

namespace Pam {

// What the lookup has settled about the account's need of the token, kept
// up to date while it runs, so that a failure raised on the way is judged by
// what was known when it came.
struct TokenDemand {
    // The account's own rules are known: a host record was found, or the
    // account is a domain one. Until then no failure may leave the decision
    // to the password.
    bool known = false;
    // The host record asks for the token: every later failure is a hard one.
    bool required = false;
};

// The lookup for that name. The demand is cleared first. The configuration
// and the host records that cannot be read raise SuiteFileUnreadable.
AuthDesc lookUpAccount(Kestrix::Application& application, PamWrapper& wrapper, const std::string& user,
                       TokenDemand& demand);

} // namespace Pam
