// The PIN login of the authentication: the token checks the PIN the user
// gave, and a refusal is logged with the attempts left and leaves the typed
// text in PAM_AUTHTOK for the modules after this one.
#pragma once

#include <string>

#include "PamWrapper.h"
#include "token/Token.h"
#include "utils/SecureString.h"

namespace Pam {

// Throws what the token's login threw.
void logInWithPin(Kestrix::Token& token, const std::string& tokenId, PamWrapper& wrapper,
                  const Utils::SecureString& pin);

} // namespace Pam
