// The token user's PIN login at the console, with three attempts.
#pragma once

#include <memory>

#include "token/Token.h"
#include "utils/SecureString.h"

namespace Kestrix {

// Logs the user in on the token and returns the PIN that worked; pin, the
// PIN from the command line or empty, is tried first and left empty. Wrong
// PINs are told in red on standard error and asked for again; a blocked PIN,
// an empty answer and the third wrong PIN end it with an exception. Warns
// when the PIN is still the token's initial one.
Utils::SecureString promptTokenPin(const std::shared_ptr<Token>& token, Utils::SecureString& pin);

} // namespace Kestrix
