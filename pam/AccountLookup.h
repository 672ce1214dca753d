// Finding the PAM user's token and records: a name without "@" is a local
// account of the host, one with "@" a domain account looked for on every
// inserted token.
#pragma once

#include <string>

#include "AuthDesc.h"
#include "PamWrapper.h"
#include "token/Application.h"

namespace Pam {

// The lookup for that name. tokenRequired is cleared first and set as soon
// as the host record asks for the token, so that a failure raised after it
// (the token missing, its records) still counts as a hard one.
AuthDesc lookUpAccount(Kestrix::Application& application, PamWrapper& wrapper, const std::string& user,
                       bool& tokenRequired);

} // namespace Pam
