#include "module/ForwardedCalls.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "module/SoftHsmLibrary.h"

namespace ForwardToken {

namespace {

// The maker's library as the suite's scan accepts it: its manufacturer text
// and the lowest library version taken from it.
constexpr const char kManufacturer[] = "Belmo Co.";
constexpr CK_VERSION kLibraryVersion{2, 14};

template <class Work>
CK_RV guarded(Work&& work) noexcept
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

CK_FUNCTION_LIST_PTR softHsm()
{
    return SoftHsmLibrary::instance().functions();
}

CK_RV forwardedGetInfo(CK_INFO_PTR info)
{
    const CK_RV rv = softHsm()->C_GetInfo(info);
    if (rv != CKR_OK) {
        return rv;
    }
    std::memset(info->manufacturerID, ' ', sizeof info->manufacturerID);
    std::memcpy(info->manufacturerID, kManufacturer, sizeof kManufacturer - 1);
    info->libraryVersion = kLibraryVersion;
    return CKR_OK;
}

bool isDataObject(const CK_ATTRIBUTE& attribute)
{
    CK_OBJECT_CLASS objectClass = 0;
    if (attribute.type != CKA_CLASS || attribute.pValue == nullptr || attribute.ulValueLen != sizeof objectClass) {
        return false;
    }
    std::memcpy(&objectClass, attribute.pValue, sizeof objectClass);
    return objectClass == CKO_DATA;
}

// SoftHSM2 makes a data object private unless told otherwise; the vendors'
// tokens make it public, and the suite's users description relies on that.
CK_RV forwardedCreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                            CK_OBJECT_HANDLE_PTR object)
{
    if (attributes == nullptr) {
        return softHsm()->C_CreateObject(session, attributes, count, object);
    }
    CK_ATTRIBUTE* const end = attributes + count;
    const bool dataObject = std::any_of(attributes, end, isDataObject);
    const bool privacyGiven =
        std::any_of(attributes, end, [](const CK_ATTRIBUTE& attribute) { return attribute.type == CKA_PRIVATE; });
    if (!dataObject || privacyGiven) {
        return softHsm()->C_CreateObject(session, attributes, count, object);
    }
    static CK_BBOOL notPrivate = CK_FALSE;
    std::vector<CK_ATTRIBUTE> withPrivacy(attributes, end);
    withPrivacy.push_back({CKA_PRIVATE, &notPrivate, sizeof notPrivate});
    return softHsm()->C_CreateObject(session, withPrivacy.data(), withPrivacy.size(), object);
}

// SoftHSM2 always shows one more slot, whose uninitialised token waits to
// be made; the vendors' tokens come initialised, and the suite reads every
// token it is shown. So only the slots of initialised tokens are listed.
CK_RV initialisedTokenSlots(std::vector<CK_SLOT_ID>& slots)
{
    CK_RV rv = CKR_BUFFER_TOO_SMALL;
    while (rv == CKR_BUFFER_TOO_SMALL) {
        CK_ULONG count = 0;
        rv = softHsm()->C_GetSlotList(CK_TRUE, nullptr, &count);
        if (rv != CKR_OK) {
            return rv;
        }
        slots.resize(count);
        rv = softHsm()->C_GetSlotList(CK_TRUE, slots.data(), &count);
        slots.resize(std::min<CK_ULONG>(count, slots.size()));
    }
    if (rv != CKR_OK) {
        return rv;
    }
    std::erase_if(slots, [](CK_SLOT_ID slot) {
        CK_TOKEN_INFO info{};
        return softHsm()->C_GetTokenInfo(slot, &info) != CKR_OK || (info.flags & CKF_TOKEN_INITIALIZED) == 0;
    });
    return CKR_OK;
}

// Every slot holds a token, so both kinds of list are the same.
CK_RV forwardedGetSlotList(CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    std::vector<CK_SLOT_ID> slots;
    const CK_RV rv = initialisedTokenSlots(slots);
    if (rv != CKR_OK) {
        return rv;
    }
    const CK_ULONG room = *count;
    *count = slots.size();
    if (list == nullptr) {
        return CKR_OK;
    }
    if (room < slots.size()) {
        return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(slots.begin(), slots.end(), list);
    return CKR_OK;
}

CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID_PTR list, CK_ULONG_PTR count)
{
    if (count == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    return guarded([&] { return forwardedGetSlotList(list, count); });
}

CK_RV getInfo(CK_INFO_PTR info)
{
    if (info == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    return guarded([&] { return forwardedGetInfo(info); });
}

CK_RV createObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                   CK_OBJECT_HANDLE_PTR object)
{
    return guarded([&] { return forwardedCreateObject(session, attributes, count, object); });
}

CK_RV functionListGetter(CK_FUNCTION_LIST_PTR_PTR list)
{
    return getFunctionList(list);
}

CK_FUNCTION_LIST makeFunctionList()
{
    CK_FUNCTION_LIST functions = *softHsm();
    functions.C_GetFunctionList = functionListGetter;
    functions.C_GetInfo = getInfo;
    functions.C_GetSlotList = getSlotList;
    functions.C_CreateObject = createObject;
    return functions;
}

} // namespace

CK_RV getFunctionList(CK_FUNCTION_LIST_PTR_PTR list) noexcept
{
    if (list == nullptr) {
        return CKR_ARGUMENTS_BAD;
    }
    return guarded([&] {
        static CK_FUNCTION_LIST functions = makeFunctionList();
        *list = &functions;
        return CKR_OK;
    });
}

} // namespace ForwardToken
