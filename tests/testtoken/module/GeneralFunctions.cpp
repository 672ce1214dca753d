// Initialisation, library, slot, token and mechanism information, slot events.
#include <algorithm>

#include "testtoken/module/FunctionSupport.h"
#include "testtoken/module/Functions.h"
#include "testtoken/module/Mechanisms.h"

namespace TestToken::Functions {

namespace {

// Builds the PIN-related bits of CK_TOKEN_INFO for one PIN. The caller passes in the bits to use,
// so the same logic serves the user PIN and the SO PIN. With retriesLeft() at 1 and failedAttempts
// at 2 the result is finalTry | countLow.
CK_FLAGS pinFlags(const PinState& pin, CK_FLAGS countLow, CK_FLAGS finalTry, CK_FLAGS locked, CK_FLAGS toBeChanged)
{
    CK_FLAGS flags = 0;
    // Locked is tested first, so the locked and final-try bits are never set together.
    if (pin.locked())
        flags |= locked;
    else if (pin.retriesLeft() == 1)
        flags |= finalTry;
    // A locked PIN does not also report a low count; its failed attempts are already covered by
    // the locked bit.
    if (pin.failedAttempts > 0 && !pin.locked())
        flags |= countLow;
    if (pin.toBeChanged)
        flags |= toBeChanged;
    return flags;
}

} // namespace

CK_RV initialize(CK_VOID_PTR args)
{
    // Takes the plain lock, where the other functions here use lockInitialized(), because this is
    // the call that brings the module into its initialised state. A null args stays null through
    // the cast.
    Module& module = Module::instance();
    auto lock = module.lock();
    module.initialize(static_cast<const CK_C_INITIALIZE_ARGS*>(args));
    return CKR_OK;
}

CK_RV finalize(CK_VOID_PTR reserved)
{
    require(reserved == nullptr, CKR_ARGUMENTS_BAD);
    // The lock is handed on to Module::finalize, so the state is torn down under the same lock
    // that this call acquired.
    auto [lock, module] = lockInitialized();
    module.finalize(lock);
    return CKR_OK;
}

CK_RV getInfo(CK_INFO_PTR info)
{
    auto [lock, module] = lockInitialized();
    // Checked after lockInitialized(), so an error from there wins over CKR_ARGUMENTS_BAD.
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    const LibraryConfig& library = module.library();
    // A configured result other than CKR_OK is returned before *info is written, so the caller's
    // structure keeps its old content.
    if (library.getInfoResult != CKR_OK)
        return library.getInfoResult;
    *info = CK_INFO{};
    info->cryptokiVersion = library.cryptokiVersion;
    padText(info->manufacturerID, library.manufacturer);
    info->flags = 0;
    padText(info->libraryDescription, library.description);
    info->libraryVersion = library.libraryVersion;
    return CKR_OK;
}

CK_RV getSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    auto [lock, module] = lockInitialized();
    std::vector<CK_SLOT_ID> ids;
    // Each slot is refreshed before its current token is looked at, so the answer does not rest on
    // what an earlier call saw. With tokenPresent false, empty slots are listed as well.
    for (Slot& slot : module.slots()) {
        module.refresh(slot);
        if (!tokenPresent || slot.current)
            ids.push_back(slot.config.id);
    }
    // The ids are gathered anew on every call, so a caller that first asks for the count and then
    // for the list can meet a different number the second time.
    return returnList(ids, list, count);
}

CK_RV getSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info)
{
    auto [lock, module] = lockInitialized();
    // Looks the slot up with slot() and not slotWithToken(), since an empty slot must be described
    // too; it merely lacks CKF_TOKEN_PRESENT.
    const Slot& slot = module.slot(id);
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    *info = CK_SLOT_INFO{};
    padText(info->slotDescription, slot.config.description);
    padText(info->manufacturerID, module.library().manufacturer);
    info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (slot.current ? CKF_TOKEN_PRESENT : 0);
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
    return CKR_OK;
}

CK_RV getTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO_PTR info)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotWithToken(id);
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    // One read supplies every token field below, so the texts, PIN flags and length limits belong
    // to the same state.
    const TokenState& token = slot.token->read();
    *info = CK_TOKEN_INFO{};
    padText(info->label, token.label);
    padText(info->manufacturerID, token.manufacturer);
    padText(info->model, token.model);
    padText(info->serialNumber, token.serial);
    // The two pinFlags() calls use separate user and SO bits, so their results can be joined
    // without one PIN hiding the other.
    info->flags = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED
        | (token.user.initialized ? CKF_USER_PIN_INITIALIZED : 0) | (token.writeProtected ? CKF_WRITE_PROTECTED : 0)
        | pinFlags(token.user, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED,
                   CKF_USER_PIN_TO_BE_CHANGED)
        | pinFlags(token.so, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED, CKF_SO_PIN_TO_BE_CHANGED);
    info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    // The second argument chooses the count: false for all sessions on the slot, true for the
    // read/write ones.
    info->ulSessionCount = module.sessionCount(slot, false);
    info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulRwSessionCount = module.sessionCount(slot, true);
    info->ulMaxPinLen = token.maxPinLength;
    info->ulMinPinLen = token.minPinLength;
    info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->hardwareVersion = token.hardwareVersion;
    info->firmwareVersion = token.firmwareVersion;
    padText(info->utcTime, "");
    return CKR_OK;
}

CK_RV getMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotWithToken(id);
    return returnList(tokenMechanisms(slot.token->read()), list, count);
}

CK_RV getMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotWithToken(id);
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    // The token's own list decides, not the module's table: a mechanism the module knows is still
    // refused when this token does not list it.
    require(tokenHasMechanism(slot.token->read(), type), CKR_MECHANISM_INVALID);
    // A token may list a mechanism the module cannot perform; it then says
    // nothing more of it.
    const MechanismTraits* traits = findMechanism(type);
    *info = traits ? traits->info : CK_MECHANISM_INFO{0, 0, CKF_HW};
    return CKR_OK;
}

CK_RV waitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved)
{
    require(reserved == nullptr, CKR_ARGUMENTS_BAD);
    auto [lock, module] = lockInitialized();
    // Must come before the call below, which dereferences slot to pass it on.
    require(slot != nullptr, CKR_ARGUMENTS_BAD);
    return module.waitForSlotEvent(lock, flags, *slot);
}

} // namespace TestToken::Functions
