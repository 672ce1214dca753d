// The slot whose token the removal watch follows.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "pkcs11/Cryptoki.h"
#include "token/AccountKinds.h"

namespace Kestrix {

class TokenPresenceProbe;

struct TargetSlot {
    static constexpr std::uint64_t kNoLibrary = std::numeric_limits<std::uint64_t>::max();
    static constexpr CK_SLOT_ID kNoSlot = std::numeric_limits<CK_SLOT_ID>::max();

    // Index into the application's library list.
    std::uint64_t libraryIndex = kNoLibrary;
    CK_SLOT_ID slotId = kNoSlot;
    DisconnectAction disconnectAction = DisconnectAction::None;
    // Held open on the token while it is the target; null when none could
    // be opened.
    std::shared_ptr<TokenPresenceProbe> probe;

    // No target matches no library.
    bool matches(std::uint64_t library, CK_SLOT_ID slot) const noexcept
    {
        return libraryIndex != kNoLibrary && libraryIndex == library && slotId == slot;
    }
};

} // namespace Kestrix
