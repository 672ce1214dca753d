// The removal watch: which token the user logged on with, the slot that
// holds it, and the user's disconnect action when that slot loses it.
#pragma once

#include <cstdint>
#include <memory>

#include "pkcs11/Pkcs11.h"
#include "token/AccountKinds.h"

namespace Kestrix {

// What becomes of the token followed so far when the PAM module left no new
// login information.
enum class EarlierToken {
    // Looked up again: a new worker of the session, or the end of an idle
    // period that locked nothing.
    LookUpAgain,
    // No longer followed: the session was locked, and an unlock without a
    // token logon watches no token.
    Forget,
};

// Takes the login information the PAM module left (deleting it, keeping
// the monitor's own copy) or, when there is none, the copy kept before
// (see EarlierToken); sets the target slot to the slot holding that token,
// or applies the action at once when no slot does. Errors of reading or
// deleting the PAM module's file pass; those of the token search do not.
void findTargetSlot(EarlierToken earlier = EarlierToken::LookUpAgain);

// Lock runs "loginctl lock-session", None only logs; anything else does
// nothing.
void applyDisconnectAction(DisconnectAction action) noexcept;

// One library's slot events until the stop or the library's finalisation;
// after a failed wait, whose event is lost, the target's slot is read again.
// The thread holds the library, so it stays loaded until the thread ends.
void tokenMonitorThread(std::uint64_t libraryIndex, std::shared_ptr<vondrel::pkcs11::Pkcs11> library) noexcept;

} // namespace Kestrix
