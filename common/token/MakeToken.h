// Where token objects come from.
#pragma once

#include <memory>

#include "pkcs11/Token.h"
#include "token/Token.h"

namespace Kestrix::details {

// The token object over the token library's token; it opens no session yet.
std::shared_ptr<Token> makeToken(std::shared_ptr<vondrel::pkcs11::Token> token);

} // namespace Kestrix::details
