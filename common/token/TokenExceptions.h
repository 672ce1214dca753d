// Errors of token operations, as the token model reports them.
#pragma once

#include "core/KestrixException.h"
#include "token/Translation.h"

namespace Kestrix {

// A token operation that needs a logged-in user.
class NotLoggedInException : public KestrixException {
public:
    NotLoggedInException() : KestrixException(ErrorText{"Not logged in", tr("Not logged in")}) {}
};

// Missing, removed or unrecognised token.
KESTRIX_DERIVED_EXCEPTION(TokenNotPresent, PkcsException);
// Wrong or uninitialised PIN.
KESTRIX_DERIVED_EXCEPTION(WrongPinError, PkcsException);
// A new PIN the token refuses (length, weakness, history, policy).
KESTRIX_DERIVED_EXCEPTION(BadNewPinException, PkcsException);
// Too many sessions or logged-in users, or no parallel sessions.
KESTRIX_DERIVED_EXCEPTION(TokenSessionCount, PkcsException);
KESTRIX_DERIVED_EXCEPTION(TokenWriteProtected, PkcsException);
// Device error, general error or full token memory.
KESTRIX_DERIVED_EXCEPTION(TokenCritical, PkcsException);

// The token keeps PIN changes for the administrator.
KESTRIX_DERIVED_EXCEPTION(UserCantChangePin, KestrixException);
// Objects on the token that the suite cannot use (missing, ambiguous,
// malformed).
KESTRIX_DERIVED_EXCEPTION(BadTokenContent, KestrixException);
// Key-pair generation that failed in its session.
KESTRIX_DERIVED_EXCEPTION(TokenSessionError, KestrixException);

// A strong-password value that does not descramble to its check: cut short,
// damaged, or written on another token.
class CorruptedStrongPassword : public KestrixException {
public:
    CorruptedStrongPassword() : KestrixException("Strong password is corrupted") {}
};

// The token's PIN policy object does not say how long a PIN must be.
class PinPolicyNotSupported : public KestrixException {
public:
    PinPolicyNotSupported() : KestrixException("PIN-code policy is not supported on token") {}
};

} // namespace Kestrix
