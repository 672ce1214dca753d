// A secret the user typed in a logon form.
#pragma once

#include <optional>

#include <QMetaType>

#include "utils/SecureString.h"

namespace Primitives {

enum AuthTokType : int {
    PinCode = 0,
    Password = 1,
};

struct AuthTokDesc {
    int type = PinCode;
    // As typed; empty when the form has none.
    ::Utils::SecureString secret;
    // Present exactly when the form has a one-time-password field.
    std::optional<::Utils::SecureString> otp;
};

} // namespace Primitives

Q_DECLARE_METATYPE(Primitives::AuthTokDesc)
