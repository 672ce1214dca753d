// The PAM user's account as the account lookup finds it: the token that
// holds the account's record.
#pragma once

#include <memory>

#include "token/Token.h"

namespace Pam {

struct AuthDesc {
    std::shared_ptr<Kestrix::Token> token;
};

} // namespace Pam
