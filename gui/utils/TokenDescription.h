// How the logon screens see a token when it first appears: its accounts
// usable on this host (optionally narrowed to one user), their certificate
// expiry, its blocked PINs, its model and what could not be read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "pkcs11/TokenKind.h"
#include "primitives/records/TokenDesc.h"
#include "primitives/records/Username.h"
#include "token/Token.h"

namespace Utils {

// The screens' model of a token kind; the touch query is asked only for
// the kind that comes with and without touch.
int tokenModelOf(vondrel::pkcs11::TokenKind kind, const std::function<bool()>& needsTouch);

// Nothing when a filter is given and the token has no account of that user
// (and its users description could be read). Reads the host configuration
// and the host's account records afresh.
std::optional<Primitives::TokenDesc> describeNewToken(Kestrix::Token& token, const QString& id,
                                                      const std::optional<Username>& filter,
                                                      std::int64_t detectedAt);

} // namespace Utils
