// The token a command works on: the one of the given identifier, else the
// only one inserted.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "token/Token.h"

namespace Kestrix {

std::shared_ptr<Token> chosenToken(const std::optional<std::string>& tokenId);

} // namespace Kestrix
