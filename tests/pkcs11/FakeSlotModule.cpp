// A tiny PKCS#11 module for the slot-map tests: slots that come and go,
// a slot list that grows between the count and the fetch, slot events and
// vendor list getters that can be told to fail. The test steers it through
// the fake_* functions.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "pkcs11/Cryptoki.h"

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool initialized = false;
    std::map<CK_SLOT_ID, bool> slots; // id -> token present
    std::deque<CK_SLOT_ID> growingSlots;
    std::deque<CK_SLOT_ID> events;
    int tokenNotPresentResults = 0;
    CK_RV slotListResult = CKR_OK;
    CK_RV vendorGetterResult = CKR_OK;
    int initializeCalls = 0;
    int finalizeCalls = 0;
    int slotInfoCalls = 0;
};

State& state()
{
    static State instance;
    return instance;
}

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
    ++state().initializeCalls;
    if (state().initialized) {
        return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    }
    state().initialized = true;
    return CKR_OK;
}

CK_RV finalize(CK_VOID_PTR)
{
    std::lock_guard lock(state().mutex);
    ++state().finalizeCalls;
    if (!state().initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    state().initialized = false;
    state().changed.notify_all();
    return CKR_OK;
}

CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    std::lock_guard lock(state().mutex);
    if (state().slotListResult != CKR_OK) {
        return state().slotListResult;
    }
    if (list != nullptr && !state().growingSlots.empty()) {
        state().slots[state().growingSlots.front()] = true;
        state().growingSlots.pop_front();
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
    ++state().slotInfoCalls;
    const auto found = state().slots.find(id);
    if (found == state().slots.end()) {
        return CKR_SLOT_ID_INVALID;
    }
    *info = CK_SLOT_INFO{};
    std::memset(info->slotDescription, ' ', sizeof info->slotDescription);
    std::memset(info->manufacturerID, ' ', sizeof info->manufacturerID);
    info->flags = CKF_REMOVABLE_DEVICE | (found->second ? CKF_TOKEN_PRESENT : 0);
    return CKR_OK;
}

CK_RV waitForSlotEvent(CK_FLAGS, CK_SLOT_ID_PTR slot, CK_VOID_PTR)
{
    std::unique_lock lock(state().mutex);
    state().changed.wait(lock, [] {
        return !state().initialized || !state().events.empty() || state().tokenNotPresentResults > 0;
    });
    if (!state().initialized) {
        return CKR_CRYPTOKI_NOT_INITIALIZED;
    }
    if (state().tokenNotPresentResults > 0) {
        --state().tokenNotPresentResults;
        return CKR_TOKEN_NOT_PRESENT;
    }
    *slot = state().events.front();
    state().events.pop_front();
    return CKR_OK;
}

CK_FUNCTION_LIST functionList()
{
    CK_FUNCTION_LIST list{};
    list.version = {2, 40};
    list.C_Initialize = initialize;
    list.C_Finalize = finalize;
    list.C_GetSlotList = getSlotList;
    list.C_GetSlotInfo = getSlotInfo;
    list.C_WaitForSlotEvent = waitForSlotEvent;
    return list;
}

CK_FUNCTION_LIST gFunctionList = functionList();
// Vendor lists with no entries the tests call: only their presence counts.
unsigned char gExtendedList[8 + 8 * 31] = {};
unsigned char gJcList[2 + 8 * 119] = {};

} // namespace

extern "C" {

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    *list = &gFunctionList;
    return CKR_OK;
}

__attribute__((visibility("default"))) CK_RV C_EX_GetFunctionListExtended(void** list)
{
    *list = gExtendedList;
    return state().vendorGetterResult;
}

__attribute__((visibility("default"))) CK_RV JC_GetFunctionList(void** list)
{
    *list = gJcList;
    return CKR_OK;
}

// --- Steering -----------------------------------------------------------

__attribute__((visibility("default"))) void fake_reset()
{
    std::lock_guard lock(state().mutex);
    state().initialized = false;
    state().slots.clear();
    state().growingSlots.clear();
    state().events.clear();
    state().tokenNotPresentResults = 0;
    state().slotListResult = CKR_OK;
    state().vendorGetterResult = CKR_OK;
    state().initializeCalls = 0;
    state().finalizeCalls = 0;
    state().slotInfoCalls = 0;
}

// A slot known to the module, with or without a token; no event.
__attribute__((visibility("default"))) void fake_setSlot(CK_SLOT_ID id, bool present)
{
    std::lock_guard lock(state().mutex);
    state().slots[id] = present;
}

// The next fetch of the slot list finds one more token than the count had.
__attribute__((visibility("default"))) void fake_growDuringNextListing(CK_SLOT_ID id)
{
    std::lock_guard lock(state().mutex);
    state().growingSlots.push_back(id);
}

// A token inserted into or removed from the slot, reported as an event.
__attribute__((visibility("default"))) void fake_slotEvent(CK_SLOT_ID id, bool present)
{
    std::lock_guard lock(state().mutex);
    state().slots[id] = present;
    state().events.push_back(id);
    state().changed.notify_all();
}

__attribute__((visibility("default"))) void fake_tokenNotPresentResults(int count)
{
    std::lock_guard lock(state().mutex);
    state().tokenNotPresentResults = count;
    state().changed.notify_all();
}

__attribute__((visibility("default"))) void fake_setSlotListResult(CK_RV rv)
{
    std::lock_guard lock(state().mutex);
    state().slotListResult = rv;
}

__attribute__((visibility("default"))) void fake_setVendorGetterResult(CK_RV rv)
{
    std::lock_guard lock(state().mutex);
    state().vendorGetterResult = rv;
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
