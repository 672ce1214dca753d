// The PAM user's account as the account lookup finds it: the token that
// holds the account's record, that record, and for a local account the
// host's record of it. An account is local exactly when hostRecord is set.
#pragma once

#include <memory>
#include <optional>

#include "token/LocalUsers.h"
#include "token/Token.h"
#include "token/TokenUsers.h"

namespace Pam {

struct AuthDesc {
    std::shared_ptr<Kestrix::Token> token;
    Kestrix::TokenUserDesc tokenRecord;
    std::optional<Kestrix::LocalUserDesc> hostRecord;
};

} // namespace Pam
