#include "TokenWatch.h"

#include <chrono>
#include <optional>
#include <string>

#include "EventMonitor.h"
#include "SessionLock.h"
#include "StopRequest.h"
#include "TokenPresenceProbe.h"
#include "core/CurrentException.h"
#include "core/Logger.h"
#include "logininfo/LoginInfoStore.h"
#include "pkcs11/Pkcs11Exception.h"
#include "token/Application.h"

namespace Kestrix {

namespace {

// The PAM module's new information, or the copy of the one followed before.
// New information that cannot be read leaves the session with the copy
// (the token watched so far) rather than with none; one that cannot be
// deleted is still followed.
std::optional<LastLoginInfo> takeLoginInfo(const EventMonitor& monitor, EarlierToken earlier)
{
    if (loginInfoExists(monitor.uid())) {
        std::optional<LastLoginInfo> info;
        try {
            info = readLoginInfo(monitor.uid());
        } catch (...) {
            logger().logError(appendExceptionText("Can't read the new login info, the followed one is kept", ": "));
            return monitor.followedLoginInfo().load();
        }
        try {
            removeLoginInfo(monitor.uid());
        } catch (...) {
            logger().logError(appendExceptionText("Can't remove the login info", ": "));
        }
        try {
            monitor.followedLoginInfo().save(*info);
        } catch (...) {
            // The watch goes on; only a restart would lose it.
            logger().logError(appendExceptionText("Can't keep the followed login info", ": "));
        }
        return info;
    }
    if (earlier == EarlierToken::Forget) {
        monitor.followedLoginInfo().remove();
        return std::nullopt;
    }
    return monitor.followedLoginInfo().load();
}

// Brings the slot map's entry up to date from the module. The map's tokens
// follow the slot events, which the token monitor thread may not have taken
// yet, or may have lost to a failure.
void readSlotAfresh(vondrel::pkcs11::Slot& slot)
{
    CK_SLOT_INFO info{};
    slot.getFunctionLists().getSlotInfo(slot.getId(), &info);
    slot.update(info);
}

bool holdsToken(vondrel::pkcs11::Slot& slot, const std::string& tokenId)
{
    // From the map alone, a token put in just before an unlock would be missed.
    readSlotAfresh(slot);
    const std::shared_ptr<vondrel::pkcs11::Token> token = slot.getToken();
    return token && token->getId() == tokenId;
}

// A failed wait may have taken the target's removal event with it (the
// module reported it, its slot could not be read): true when the slot map
// still holds the target's token but the module no longer does. A slot that
// cannot be read counts as empty, so that no pull is missed; the map then
// says so too, so that one loss acts once.
bool targetTokenLost(vondrel::pkcs11::Pkcs11& library, const TargetSlot& target) noexcept
{
    try {
        const std::shared_ptr<vondrel::pkcs11::Slot> slot = library.getSlot(target.slotId);
        if (!slot || !slot->getToken()) {
            return false;
        }
        try {
            readSlotAfresh(*slot);
        } catch (...) {
            slot->update(CK_SLOT_INFO{});
        }
        return !slot->getToken();
    } catch (...) {
        // Not even the map could be read: no pull may be missed.
        return true;
    }
}

std::optional<CK_SLOT_ID> slotHoldingToken(vondrel::pkcs11::Pkcs11& library, const std::string& tokenId)
{
    std::vector<std::shared_ptr<vondrel::pkcs11::Slot>> known;
    try {
        known = library.getSlotList(false);
    } catch (...) {
        return std::nullopt;
    }
    for (const auto& slot : known) {
        try {
            if (holdsToken(*slot, tokenId)) {
                return slot->getId();
            }
        } catch (...) {
            // A slot or token that went away or cannot be read is not the one.
        }
    }
    return std::nullopt;
}

// Between the tries of a failing slot-event wait.
constexpr auto kFailingWaitPause = std::chrono::milliseconds(100);

std::shared_ptr<TokenPresenceProbe> openProbe(const std::shared_ptr<vondrel::pkcs11::Pkcs11>& library,
                                              CK_SLOT_ID slot) noexcept
{
    try {
        return std::make_shared<TokenPresenceProbe>(library, slot);
    } catch (...) {
        // The slot alone is watched then.
        return nullptr;
    }
}

// The target's slot read afresh, and its probe: true when the token left
// since the last look (once per loss).
bool targetTokenGoneSince(vondrel::pkcs11::Pkcs11& library, const TargetSlot& target) noexcept
{
    const bool lost = targetTokenLost(library, target);
    const bool removed = target.probe && target.probe->takeRemoval();
    return lost || removed;
}

// Read from the module, whatever the slot map says; a slot that cannot be
// read counts as empty.
bool slotEmptyNow(vondrel::pkcs11::Pkcs11& library, CK_SLOT_ID slotId) noexcept
{
    try {
        const std::shared_ptr<vondrel::pkcs11::Slot> slot = library.getSlot(slotId);
        if (!slot) {
            return true;
        }
        readSlotAfresh(*slot);
        return !slot->getToken();
    } catch (...) {
        return true;
    }
}

void actOnRemoval(const TargetSlot& target) noexcept
{
    // The action first: the log line may wait on its sinks.
    applyDisconnectAction(target.disconnectAction);
    logger().logInfo("Target smart-card was disconnected");
}

} // namespace

void findTargetSlot(EarlierToken earlier)
{
    EventMonitor& monitor = EventMonitor::instance();
    monitor.resetTarget();
    const std::optional<LastLoginInfo> info = takeLoginInfo(monitor, earlier);
    if (!info) {
        return;
    }
    try {
        const Application::Libraries& libraries = Application::instance().pkcs11Libraries();
        for (std::uint64_t index = 0; index < libraries.size(); ++index) {
            const std::optional<CK_SLOT_ID> slot = slotHoldingToken(*libraries[index], info->tokenId);
            if (!slot) {
                continue;
            }
            TargetSlot target{index, *slot, info->disconnectAction, openProbe(libraries[index], *slot)};
            monitor.setTarget(target);
            // A pull between the search and the new target had no target to
            // act on: the slot is read once more now that there is one.
            if (slotEmptyNow(*libraries[index], *slot) || (target.probe && target.probe->takeRemoval())) {
                logger().logInfo("Found target slot");
                actOnRemoval(target);
            } else {
                logger().logInfo("Found target slot");
            }
            return;
        }
    } catch (...) {
        // No library list: the token is in no slot.
    }
    applyDisconnectAction(info->disconnectAction);
    logger().logInfo("Not found target slot");
}

void applyDisconnectAction(DisconnectAction action) noexcept
{
    switch (action) {
    case DisconnectAction::Lock:
        requestSessionLock();
        break;
    case DisconnectAction::None:
        logger().logInfo("Token disconnected");
        break;
    default:
        break;
    }
}

void tokenMonitorThread(std::uint64_t libraryIndex, std::shared_ptr<vondrel::pkcs11::Pkcs11> library) noexcept
{
    EventMonitor& monitor = EventMonitor::instance();
    bool failing = false;
    while (!stopRequested()) {
        try {
            const std::shared_ptr<vondrel::pkcs11::Slot> slot = library->waitForSlotEvent();
            if (failing) {
                logger().logInfo("Token monitor waits for slot events again");
                failing = false;
            }
            const TargetSlot target = monitor.target();
            if (target.matches(libraryIndex, slot->getId())) {
                // Both are asked: an empty slot, or a token put back before
                // this look whose session the removal ended.
                const bool empty = !slot->getToken();
                const bool removedMeanwhile = target.probe && target.probe->takeRemoval();
                if (empty || removedMeanwhile) {
                    actOnRemoval(target);
                }
            }
        } catch (const vondrel::pkcs11::CryptokiNotInitializedException&) {
            if (stopRequested()) {
                return;
            }
            // Finalised by nobody in this worker: the watch of this library
            // is gone, and a new worker brings it back.
            logger().logError("Token monitor's library is no longer initialized: the watch restarts");
            failEventMonitor();
            return;
        } catch (...) {
            // A wait that keeps failing would otherwise spin and flood the
            // log: one line per run of failures. The watched token is
            // looked at between the tries, so that a pull is still acted on
            // at once.
            if (!failing) {
                logger().logError(appendExceptionText("Error happened in token monitor", ": "));
                failing = true;
            }
            if (pauseUnlessStopped(kFailingWaitPause)) {
                return;
            }
            const TargetSlot target = monitor.target();
            if (target.matches(libraryIndex, target.slotId) && targetTokenGoneSince(*library, target)) {
                actOnRemoval(target);
            }
        }
    }
}

} // namespace Kestrix
