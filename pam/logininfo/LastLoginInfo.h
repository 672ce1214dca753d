// Which token a user logged on with and what the session does when it is
// removed, and its JSON text.
#pragma once

#include <string>

#include "core/KestrixException.h"
#include "token/AccountKinds.h"

namespace Kestrix {

struct LastLoginInfo {
    std::string tokenId;
    DisconnectAction disconnectAction = DisconnectAction::Invalid;

    bool operator==(const LastLoginInfo&) const = default;
};

KESTRIX_DERIVED_EXCEPTION(LastLoginInfoError, KestrixException);

// One compact object, keys in alphabetical order, non-ASCII text as UTF-8.
std::string serializeLoginInfo(const LastLoginInfo& info);

// Comments are allowed and unknown members ignored. Anything else that is
// not a record with a known action and a text identifier throws
// LastLoginInfoError "Can't parse last login info".
LastLoginInfo parseLoginInfo(const std::string& text);

} // namespace Kestrix
