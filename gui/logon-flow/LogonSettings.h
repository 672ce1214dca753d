// What the host's files decide about the logon screen: whether the
// "Password and OTP" variant is offered, and whether an account must log on
// with a token.
#pragma once

#include "primitives/records/Username.h"

namespace Gui {

// Offered for the domains that hand out one-time passwords ("ipa",
// "aldpro", "rosadd"), and when the settings cannot be read (the error is
// logged): a host that cannot tell must not lose the variant.
bool offersOtpVariant();

// The account's host record asks for a strong password or for certificate
// logon only. False when the records cannot be read.
bool requiresToken(const Username& user);

} // namespace Gui
