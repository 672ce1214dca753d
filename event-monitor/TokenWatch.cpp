#include "TokenWatch.h"

#include <optional>
#include <string>

#include "EventMonitor.h"
#include "utils/RetryPause.h"
#include "RunQuietly.h"
#include "StopRequest.h"
#include "core/CurrentException.h"
#include "core/Logger.h"
#include "logininfo/LoginInfoStore.h"
#include "pkcs11/Pkcs11Exception.h"
#include "token/Application.h"

namespace Kestrix {

namespace {

// The PAM module's new information, or the copy of the one followed before.
std::optional<LastLoginInfo> takeLoginInfo(const EventMonitor& monitor, EarlierToken earlier)
{
    if (loginInfoExists(monitor.uid())) {
        LastLoginInfo info = readLoginInfo(monitor.uid());
        removeLoginInfo(monitor.uid());
        try {
            monitor.followedLoginInfo().save(info);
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
            if (slot) {
                logger().logInfo("Found target slot");
                monitor.setTarget({index, *slot, info->disconnectAction});
                return;
            }
        }
    } catch (...) {
        // No library list: the token is in no slot.
    }
    logger().logInfo("Not found target slot");
    applyDisconnectAction(info->disconnectAction);
}

void applyDisconnectAction(DisconnectAction action) noexcept
{
    switch (action) {
    case DisconnectAction::Lock: {
        // Its own path, not the session's PATH, picks the program that locks.
        const int status = runQuietly("/bin/loginctl", {"lock-session"});
        if (status != 0) {
            logger().logError("Can't lock the session: loginctl ended with status " + std::to_string(status));
        }
        break;
    }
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
    // One second at first, up to half a minute.
    Utils::RetryPause pause(std::chrono::seconds(1), std::chrono::seconds(30));
    bool failing = false;
    while (!stopRequested()) {
        try {
            const std::shared_ptr<vondrel::pkcs11::Slot> slot = library->waitForSlotEvent();
            if (failing) {
                logger().logInfo("Token monitor waits for slot events again");
                failing = false;
                pause.reset();
            }
            const TargetSlot target = monitor.target();
            if (target.matches(libraryIndex, slot->getId()) && !slot->getToken()) {
                logger().logInfo("Target smart-card was disconnected");
                applyDisconnectAction(target.disconnectAction);
            }
        } catch (const vondrel::pkcs11::CryptokiNotInitializedException&) {
            return;
        } catch (...) {
            // A wait that keeps failing would otherwise spin and flood the
            // log: one line per run of failures, and a growing pause.
            if (!failing) {
                logger().logError(appendExceptionText("Error happened in token monitor", ": "));
                failing = true;
            }
            if (pauseUnlessStopped(pause.next())) {
                return;
            }
            const TargetSlot target = monitor.target();
            if (target.matches(libraryIndex, target.slotId) && targetTokenLost(*library, target)) {
                logger().logInfo("Target smart-card was disconnected");
                applyDisconnectAction(target.disconnectAction);
            }
        }
    }
}

} // namespace Kestrix
