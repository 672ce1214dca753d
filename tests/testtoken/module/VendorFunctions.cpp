// The entries of the maker's extended list and the other vendor's list.
#include <cstring>

#include "testtoken/VendorAbi.h"
#include "testtoken/module/FunctionSupport.h"
#include "testtoken/module/Functions.h"

namespace TestToken::Functions {

using vondrel::pkcs11::ExtendedTokenInfo;
using vondrel::pkcs11::JcGostPinInfo;
using vondrel::pkcs11::JcPinCounter;

namespace {

// Unblocking needs the SO logged in: it gives the user PIN its attempts back.
void unblock(Slot& slot)
{
    // Both unblocking entries come through here, one by session handle and one by slot number, so
    // the rule is the same for each.
    require(slot.login == Login::so, CKR_USER_NOT_LOGGED_IN);
    // Only the count is cleared; the PIN itself and its history stay as they are.
    slot.token->modify([](TokenState& token) { token.user.failedAttempts = 0; });
}

void putWord(JcGostPinInfo& info, std::size_t offset, CK_ULONG value)
{
    // The record is a plain run of bytes, so the value is copied in rather than written through a
    // CK_ULONG pointer, which could be misaligned. The caller must pass an offset that leaves room
    // for a whole CK_ULONG.
    std::memcpy(info.bytes.data() + offset, &value, sizeof value);
}

} // namespace

CK_RV extendedSlotFunction(CK_SLOT_ID slot, CK_BYTE_PTR data, CK_ULONG length, CK_ULONG)
{
    auto [lock, module] = lockInitialized();
    // Called only for its check of the slot; the result is not needed.
    module.slotWithToken(slot);
    // A null pointer is accepted only with a length of 0. The data itself is not read, so any
    // content gets CKR_OK.
    require(data != nullptr || length == 0, CKR_ARGUMENTS_BAD);
    return CKR_OK;
}

// Filled only for a caller whose size word says the record is whole.
CK_RV getTokenInfoExtended(CK_SLOT_ID id, ExtendedTokenInfo* info)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotWithToken(id);
    // The size word is the caller's input and must be read before the record is cleared below,
    // which is why it is written again afterwards.
    require(info != nullptr && info->words[ExtendedTokenInfo::kSizeWord] == ExtendedTokenInfo::kSize,
            CKR_ARGUMENTS_BAD);
    const TokenState& token = slot.token->read();
    *info = ExtendedTokenInfo{};
    info->words[ExtendedTokenInfo::kSizeWord] = ExtendedTokenInfo::kSize;
    info->words[ExtendedTokenInfo::kFlagsWord] = token.extendedFlags;
    info->words[VendorAbi::kMaxAdminRetryCountWord] = token.so.maxRetries;
    // This record reports attempts left, whereas jcGetGostPinInfo reports failed ones.
    info->words[ExtendedTokenInfo::kAdminPinAttemptsLeftWord] = token.so.retriesLeft();
    info->words[VendorAbi::kMaxUserRetryCountWord] = token.user.maxRetries;
    info->words[ExtendedTokenInfo::kUserPinAttemptsLeftWord] = token.user.retriesLeft();
    info->words[ExtendedTokenInfo::kTokenClassWord] = token.tokenClass;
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
    // Checks the handle; the session is not used further.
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
    // The text goes out without a terminating zero, so its length is that of both names plus one
    // for the space.
    return returnList(std::vector<CK_BYTE>(description.begin(), description.end()), text, length);
}

CK_RV jcUnblockUserPin(CK_SLOT_ID id)
{
    auto [lock, module] = lockInitialized();
    unblock(module.slotWithToken(id));
    return CKR_OK;
}

// The other vendor's records have no size word: only the counters callers
// read are written, so that no caller's record is overrun.
CK_RV jcGetGostPinInfo(CK_SLOT_ID id, JcGostPinInfo* info)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotWithToken(id);
    require(info != nullptr, CKR_ARGUMENTS_BAD);
    const TokenState& token = slot.token->read();
    // The caller works out what is left: a maximum of 10 with 3 failed attempts means 7 more.
    // Bytes outside these two words keep what the caller had there.
    putWord(*info, JcGostPinInfo::kUserPinMaxAttemptsOffset, token.user.maxRetries);
    putWord(*info, JcGostPinInfo::kUserPinFailedAttemptsOffset, token.user.failedAttempts);
    return CKR_OK;
}

CK_RV jcGetPinCounter(CK_SLOT_ID id, CK_BBOOL user, JcPinCounter* counter)
{
    auto [lock, module] = lockInitialized();
    Slot& slot = module.slotWithToken(id);
    require(counter != nullptr, CKR_ARGUMENTS_BAD);
    const TokenState& token = slot.token->read();
    // Any non-zero value asks for the user's counter, zero for the SO's. No login is needed to
    // read either.
    counter->words[JcPinCounter::kAttemptsLeftWord] = user ? token.user.retriesLeft() : token.so.retriesLeft();
    return CKR_OK;
}

CK_RV unsupported()
{
    // Runs first so that its own refusal takes precedence over the answer below; the lock is not
    // kept, since nothing follows that needs it.
    lockInitialized();
    return CKR_FUNCTION_NOT_SUPPORTED;
}

} // namespace TestToken::Functions
