// The entries of the maker's extended list and the other vendor's list.
#include <cstring>

#include "testtoken/module/FunctionSupport.h"
#include "testtoken/module/Functions.h"

namespace TestToken::Functions {

namespace {

// Unblocking needs the SO logged in: it gives the user PIN its attempts back.
void unblock(Slot& slot)
{
    require(slot.login == Login::so, CKR_USER_NOT_LOGGED_IN);
    slot.token->modify([](TokenState& token) { token.user.failedAttempts = 0; });
}

} // namespace

CK_RV extendedSlotFunction(CK_SLOT_ID slot, CK_BYTE_PTR data, CK_ULONG length, CK_ULONG)
{
    auto [lock, module] = lockInitialized();
    module.slotWithToken(slot);
    require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    return CKR_OK;
}

CK_RV getTokenInfoExtended(CK_SLOT_ID id, VendorAbi::ExtendedTokenInfo* info)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotWithToken(id);
    require(info != nullptr && info->ulSizeofThisStructure == sizeof *info, CKR_ARGUMENTS_BAD);
    const TokenState& token = slot.token->read();
    *info = VendorAbi::ExtendedTokenInfo{};
    info->ulSizeofThisStructure = sizeof *info;
    info->flags = token.extendedFlags;
    info->ulMaxAdminRetryCount = token.so.maxRetries;
    info->ulAdminRetryCountLeft = token.so.retriesLeft();
    info->ulMaxUserRetryCount = token.user.maxRetries;
    info->ulUserRetryCountLeft = token.user.retriesLeft();
    info->ulTokenClass = token.tokenClass;
    return CKR_OK;
}

CK_RV unblockUserPin(CK_SESSION_HANDLE handle)
{
    auto [lock, module] = lockInitialized();
    unblock(module.slotOf(module.session(handle)));
    return CKR_OK;
}

CK_RV extendedSessionFunction(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG length)
{
    auto [lock, module] = lockInitialized();
    module.session(handle);
    require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    return CKR_OK;
}

CK_RV getExtendedText(CK_SESSION_HANDLE handle, CK_BYTE_PTR text, CK_ULONG_PTR length)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotOf(module.session(handle));
    const TokenState& token = slot.token->read();
    const std::string description = token.manufacturer + " " + token.model;
    return returnList(std::vector<CK_BYTE>(description.begin(), description.end()), text, length);
}

CK_RV jcUnblockUserPin(CK_SLOT_ID id)
{
    auto [lock, module] = lockInitialized();
    unblock(module.slotWithToken(id));
    return CKR_OK;
}

CK_RV jcGetGostPinInfo(CK_SLOT_ID id, VendorAbi::JcGostPinInfo* info)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotWithToken(id);
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    const TokenState& token = slot.token->read();
    std::memset(info, 0, sizeof *info);
    info->ulMaxUserRetryCount = token.user.maxRetries;
    info->ulUserFailedAttempts = token.user.failedAttempts;
    return CKR_OK;
}

CK_RV jcGetPinCounter(CK_SLOT_ID id, CK_BBOOL user, VendorAbi::JcPinCounter* counter)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotWithToken(id);
    require(counter != nullptr, CKR_ARGUMENTS_BAD);
    const TokenState& token = slot.token->read();
    counter->ulRetriesLeft = user ? token.user.retriesLeft() : token.so.retriesLeft();
    return CKR_OK;
}

CK_RV unsupported()
{
    lockInitialized();
    return CKR_FUNCTION_NOT_SUPPORTED;
}

} // namespace TestToken::Functions
