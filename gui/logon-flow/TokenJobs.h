// The token work of the logon screen that may block on the device: proving
// the user's PIN before it goes to PAM, logging in as the administrator to
// unblock the PIN, and setting and unblocking the PIN. Each runs on a pool
// thread and touches no widget; what it needs from the GUI is copied in
// before it starts, and a changed token record comes back in the result
// for the GUI thread to hand to the token monitor.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "primitives/records/TokenDesc.h"
#include "utils/SecureString.h"

namespace Kestrix {
class Token;
class WrongPinError;
} // namespace Kestrix

namespace Gui {

struct AdminPinJobResult {
    std::exception_ptr error;
    // The unblocking cannot go on (the administrator PIN is blocked now,
    // or the error was not a wrong PIN).
    bool fatal = false;
    std::optional<Primitives::TokenDesc> updatedToken;
};

struct UnblockJobResult {
    std::exception_ptr error;
    std::optional<Primitives::TokenDesc> updatedToken;
};

// Nothing for a password logon (no token id); otherwise the PIN is proved
// on the present token of that id and no login is left on it for PAM.
std::exception_ptr loginJob(const std::optional<std::string>& tokenId, const Utils::SecureString& pin) noexcept;

// The administrator stays logged in for the unblock job. selected: the
// record the screen shows, marked with the blocked administrator PIN in the
// result when this attempt blocked it.
AdminPinJobResult adminPinJob(const std::shared_ptr<Kestrix::Token>& token, const Utils::SecureString& adminPin,
                              const std::optional<Primitives::TokenDesc>& selected) noexcept;

// Sets the new PIN, then unblocks the PIN counter the way the token's kind
// needs; a kind that cannot be unblocked fails after the PIN is set.
UnblockJobResult unblockJob(const std::shared_ptr<Kestrix::Token>& token, const Utils::SecureString& newPin,
                            const std::optional<Primitives::TokenDesc>& selected) noexcept;

// The exception being handled as a wrong PIN, or null. For catch handlers.
const Kestrix::WrongPinError* currentWrongPinError() noexcept;

} // namespace Gui
