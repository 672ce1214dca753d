// A session held open on the watched token. A module invalidates the
// sessions of a token that is removed, and a token put back is a new
// insertion whose old sessions stay invalid: so the probe still shows a
// pull that was undone before anybody looked at the slot.
#pragma once

#include <atomic>
#include <memory>

#include "pkcs11/Pkcs11.h"
#include "pkcs11/Session.h"

namespace Kestrix {

class TokenPresenceProbe {
public:
    // Opens a read-only public session on the slot's token; throws when the
    // module refuses (no token there, no session left).
    TokenPresenceProbe(std::shared_ptr<vondrel::pkcs11::Pkcs11> library, CK_SLOT_ID slotId);
    TokenPresenceProbe(const TokenPresenceProbe&) = delete;
    TokenPresenceProbe& operator=(const TokenPresenceProbe&) = delete;

    // True once, the first time the module says the token of the session
    // went away. Any other error says nothing about the token.
    bool takeRemoval() noexcept;

private:
    // Declared first: the module stays loaded until the session is closed.
    std::shared_ptr<vondrel::pkcs11::Pkcs11> library_;
    vondrel::pkcs11::Session session_;
    std::atomic<bool> reported_{false};
};

} // namespace Kestrix
