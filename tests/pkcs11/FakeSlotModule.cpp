// A tiny PKCS#11 module for the loading tests: slots with or without a
// token, a slot listing that can be told to fail, and counts of the calls
// that a test token module cannot show (initialisation, finalisation, slot
// information). The test steers it through the fake_* functions.
#include <cstring>
#include <map>
#include <mutex>

#include "pkcs11/Cryptoki.h"

namespace {

// Everything the module remembers. The exported and internal functions read and change it under
// the mutex, and the ordered map makes slots come out by ascending id.
struct State {
    std::mutex mutex;
    bool initialized = false;
    std::map<CK_SLOT_ID, bool> slots; // id -> token present
    CK_RV slotListResult = CKR_OK;
    int finalizeCalls = 0;
    int slotInfoCalls = 0;
};

// Built on first use, so it is ready whichever function is called first, and its construction is
// thread-safe.
State& state()
{
    static State instance;
    return instance;
}

// The caller must already hold the mutex. It is not recursive, so locking again here would hang
// getSlotList.
CK_ULONG presentCount()
{
    CK_ULONG count = 0;
    for (const auto& [id, present] : state().slots) {
        count += present ? 1 : 0;
    }
    return count;
}

CK_RV initialize(CK_VOID_PTR)
{
    std::lock_guard lock(state().mutex);
    if (state().initialized) {
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    state().initialized = true;
    return CKR_OK;
}

CK_RV finalize(CK_VOID_PTR)
{
    std::lock_guard lock(state().mutex);
    // Counted before the check, so a finalisation that is refused shows up in the count as well.
    ++state().finalizeCalls;
    if (!state().initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    state().initialized = false;
    return CKR_OK;
}

// The first argument is ignored: slots without a token are left out either way. With slots 1 and 5
// holding tokens and 2 empty, a null list gives count 2, room for one gives CKR_BUFFER_TOO_SMALL
// and count 2, and room for two gives 1 and 5.
CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    std::lock_guard lock(state().mutex);
    if (!state().initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    // The steered failure comes after the initialisation check, so an uninitialised module still
    // answers CKR_CRYPTOKI_NOT_INITIALIZED.
    if (state().slotListResult != CKR_OK) {
        return state().slotListResult;
    }
    const CK_ULONG needed = presentCount();
    if (list == nullptr) {
        *count = needed;
        return CKR_OK;
    }
    if (*count < needed) {
        *count = needed;
        return CKR_BUFFER_TOO_SMALL;
    }
    CK_ULONG index = 0;
    for (const auto& [id, present] : state().slots) {
        if (present) {
            list[index++] = id;
        }
    }
    *count = index;
    return CKR_OK;
}

CK_RV getSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info)
{
    std::lock_guard lock(state().mutex);
    // Requests for unknown slots are counted too.
    ++state().slotInfoCalls;
    const auto found = state().slots.find(id);
    if (found == state().slots.end()) {
        return CKR_SLOT_ID_INVALID;
    }
    *info = CK_SLOT_INFO{};
    // PKCS#11 text fields are padded with blanks and have no terminating NUL.
    std::memset(info->slotDescription, ' ', sizeof info->slotDescription);
    std::memset(info->manufacturerID, ' ', sizeof info->manufacturerID);
    // A known slot without a token is still described, only without CKF_TOKEN_PRESENT.
    info->flags = CKF_REMOVABLE_DEVICE | (found->second ? CKF_TOKEN_PRESENT : 0);
    return CKR_OK;
}

// Entries not set here stay null, so a caller may use only these four and C_GetFunctionList, which
// is exported separately.
CK_FUNCTION_LIST functionList()
{
    CK_FUNCTION_LIST list{};
    list.version = {2, 40};
    list.C_Initialize = initialize;
    list.C_Finalize = finalize;
    list.C_GetSlotList = getSlotList;
    list.C_GetSlotInfo = getSlotInfo;
    return list;
}

// Callers receive the address of this object, so it has to live as long as the module is loaded.
CK_FUNCTION_LIST gFunctionList = functionList();
// Vendor lists with no entries the tests call: only their presence counts.
unsigned char gExtendedList[8 + 8 * 31] = {};
// Two bytes followed by 119 entries of eight bytes, 954 in all, with no padding between them.
unsigned char gJcList[2 + 8 * 119] = {};

} // namespace

extern "C" {

// The C name and default visibility let dlsym find the function, even in a build that hides
// symbols by default.
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    *list = &gFunctionList;
    return CKR_OK;
}

__attribute__((visibility("default"))) CK_RV C_EX_GetFunctionListExtended(void** list)
{
    *list = gExtendedList;
    return CKR_OK;
}

__attribute__((visibility("default"))) CK_RV JC_GetFunctionList(void** list)
{
    *list = gJcList;
    return CKR_OK;
}

// --- Steering -----------------------------------------------------------

__attribute__((visibility("default"))) void fake_reset()
{
    // One lock covers the whole reset, so no other call sees it half done. Initialisation is
    // cleared directly, without passing through finalize or its counter.
    std::lock_guard lock(state().mutex);
    state().initialized = false;
    state().slots.clear();
    state().slotListResult = CKR_OK;
    state().finalizeCalls = 0;
    state().slotInfoCalls = 0;
}

// A slot known to the module, with or without a token.
__attribute__((visibility("default"))) void fake_setSlot(CK_SLOT_ID id, bool present)
{
    std::lock_guard lock(state().mutex);
    state().slots[id] = present;
}

__attribute__((visibility("default"))) void fake_setSlotListResult(CK_RV rv)
{
    // The result stays in force for later listings until it is set again or fake_reset() restores
    // CKR_OK.
    std::lock_guard lock(state().mutex);
    state().slotListResult = rv;
}

__attribute__((visibility("default"))) bool fake_isInitialized()
{
    std::lock_guard lock(state().mutex);
    return state().initialized;
}

__attribute__((visibility("default"))) int fake_finalizeCalls()
{
    std::lock_guard lock(state().mutex);
    return state().finalizeCalls;
}

__attribute__((visibility("default"))) int fake_slotInfoCalls()
{
    std::lock_guard lock(state().mutex);
    return state().slotInfoCalls;
}

} // extern "C"
