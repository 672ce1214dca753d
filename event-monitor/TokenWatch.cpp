#include "TokenWatch.h"

#include <chrono>
#include <optional>
#include <string>

#include "EventMonitor.h"
#include "SessionLock.h"
#include "StopRequest.h"
#include "Heartbeat.h"
#include "TokenPresenceProbe.h"
#include "TokenSearch.h"
#include "core/CurrentException.h"
#include "core/Logger.h"
#include "logininfo/LastLoginInfo.h"
#include "logininfo/LoginInfoStore.h"
#include "pkcs11/Pkcs11Exception.h"
#include "token/Application.h"

namespace Kestrix {

namespace {

// A record that is there but cannot be used still says that a token logon
// happened, with a token nobody can name: it stands for that token gone.
LastLoginInfo unknownLogonToken()
{
    return {std::string(), DisconnectAction::Lock};
}

struct TakenLoginInfo {
    std::optional<LastLoginInfo> info;
    // Why the PAM module's record could not be used; empty when it could.
    std::string unusable;
};

// The PAM module's new record, else the copy of the one followed before.
// Every record is used once: one that cannot be read is cleared too, so
// that a later unlock without a token logon does not find it again.
TakenLoginInfo takeLoginInfo(const EventMonitor& monitor, EarlierToken earlier)
{
    TakenLoginInfo taken;
    try {
        if (!loginInfoExists(monitor.uid())) {
            if (earlier == EarlierToken::Forget) {
                monitor.followedLoginInfo().remove();
                return taken;
            }
            taken.info = monitor.followedLoginInfo().load();
            return taken;
        }
        taken.info = readLoginInfo(monitor.uid());
        if (taken.info->tokenId.empty()) {
            throw LastLoginInfoError("Can't parse last login info");
        }
    } catch (...) {
        taken.info.reset();
        taken.unusable = currentExceptionMessage("An unknown error has occurred");
    }
    try {
        removeLoginInfo(monitor.uid());
    } catch (...) {
        logger().logError(appendExceptionText("Can't remove the login info", ": "));
    }
    if (!taken.unusable.empty()) {
        if (std::optional<LastLoginInfo> kept = monitor.followedLoginInfo().load()) {
            logger().logError("Can't read the new login info, the followed one is kept: " + taken.unusable);
            taken.info = std::move(kept);
            taken.unusable.clear();
            return taken;
        }
        taken.info = unknownLogonToken();
    }
    try {
        monitor.followedLoginInfo().save(*taken.info);
    } catch (...) {
        // The watch goes on; only a restart would lose it.
        logger().logError(appendExceptionText("Can't keep the followed login info", ": "));
    }
    return taken;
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
    const TakenLoginInfo taken = takeLoginInfo(monitor, earlier);
    const std::optional<LastLoginInfo>& info = taken.info;
    if (!info) {
        return;
    }
    if (info->tokenId.empty()) {
        // No slot can be told to hold it: the lock first, the log after it.
        applyDisconnectAction(DisconnectAction::Lock);
        logger().logError(taken.unusable.empty() ? std::string("The logon token is not known: the session is locked")
                                                 : "Can't read the new login info, the session is locked: " +
                                                       taken.unusable);
        return;
    }
    std::optional<TargetSlot> found;
    bool goneMeanwhile = false;
    try {
        const BusySection search;
        const Application::Libraries& libraries = Application::instance().pkcs11Libraries();
        for (std::uint64_t index = 0; index < libraries.size() && !found; ++index) {
            const std::optional<CK_SLOT_ID> slot = slotHoldingToken(*libraries[index], info->tokenId);
            if (!slot) {
                continue;
            }
            found = TargetSlot{index, *slot, info->disconnectAction, openProbe(libraries[index], *slot)};
            monitor.setTarget(*found);
            // A pull between the search and the new target had no target to
            // act on: the slot is read once more now that there is one.
            goneMeanwhile = slotEmptyNow(*libraries[index], *slot) || (found->probe && found->probe->takeRemoval());
        }
    } catch (...) {
        // No library list: the token is in no slot.
    }
    if (found) {
        logger().logInfo("Found target slot");
        if (goneMeanwhile) {
            actOnRemoval(*found);
        }
        return;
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
            const TargetSlot target = monitor.target();
            bool gone = false;
            if (target.matches(libraryIndex, slot->getId())) {
                // Both are asked: an empty slot, or a token put back before
                // this look whose session the removal ended. The probe is
                // asked at a plain pull too, so that it tells of that pull
                // only once.
                const BusySection followUp;
                const bool empty = !slot->getToken();
                const bool removedMeanwhile = target.probe && target.probe->takeRemoval();
                gone = empty || removedMeanwhile;
            }
            if (gone) {
                actOnRemoval(target);
            }
            if (failing) {
                logger().logInfo("Token monitor waits for slot events again");
                failing = false;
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
            bool gone = false;
            if (target.matches(libraryIndex, target.slotId)) {
                const BusySection look;
                gone = targetTokenGoneSince(*library, target);
            }
            if (gone) {
                actOnRemoval(target);
            }
        }
    }
}

} // namespace Kestrix
