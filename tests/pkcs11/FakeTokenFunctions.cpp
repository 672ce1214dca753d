/*
 * Answers PKCS#11 and vendor calls from the settings in one global, gToken, and writes back to it
 * how often and with what it was asked. The three table builders at the end hand out these
 * functions, the standard ones by name and the vendor ones at fixed byte offsets. A test sets
 * gToken, builds the tables and calls through them; the settings are read at call time, so later
 * changes take effect without rebuilding. Nothing here resets gToken or locks it, so tests have to
 * restore it themselves and call from one thread at a time.
 */
#include "FakeTokenFunctions.h"

#include <cstdint>

namespace vondrel::pkcs11::faketoken {

FakeToken gToken;

// Model and serial are padded with blanks or cut to the field's size; the remaining fields stay
// zero.
CK_TOKEN_INFO tokenInfo(const std::string& model, const std::string& serial)
{
    CK_TOKEN_INFO info{};
    putPadded(info.model, model);
    putPadded(info.serialNumber, serial);
    return info;
}

CK_RV fakeGetSlotInfo(CK_SLOT_ID, CK_SLOT_INFO_PTR info)
{
    *info = CK_SLOT_INFO{};
    putPadded(info->slotDescription, "Reader 1");
    info->flags = gToken.slotFlags;
    return CKR_OK;
}

namespace {

// Handle of the first feature object. Further ones count up from it, so two objects are 0x77 and
// 0x78.
constexpr CK_OBJECT_HANDLE kFeatureObject = 0x77;

CK_RV fakeGetTokenInfo(CK_SLOT_ID, CK_TOKEN_INFO_PTR info)
{
    ++gToken.tokenInfoCalls;
    *info = tokenInfo(gToken.model, gToken.serial);
    // Set after the assignment above, which has overwritten the whole structure.
    info->firmwareVersion.major = gToken.firmwareMajor;
    return CKR_OK;
}

CK_RV fakeOpenSession(CK_SLOT_ID, CK_FLAGS, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session)
{
    // Failed attempts count as well, since the steered result is returned only afterwards.
    ++gToken.openSessionCalls;
    *session = 5;
    return gToken.openSessionResult;
}

CK_RV fakeCloseSession(CK_SESSION_HANDLE)
{
    return CKR_OK;
}

CK_RV fakeFindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR templ, CK_ULONG count)
{
    // Only the maker's token-information feature object is asked for.
    if (count != 2 || templ[0].type != CKA_CLASS || templ[1].type != CKA_HW_FEATURE_TYPE) {
        return CKR_TEMPLATE_INCONSISTENT;
    }
    CK_ULONG objectClass = 0;
    CK_ULONG featureType = 0;
    std::memcpy(&objectClass, templ[0].pValue, sizeof objectClass);
    std::memcpy(&featureType, templ[1].pValue, sizeof featureType);
    if (objectClass != CKO_HW_FEATURE || featureType != 0x80000001) {
        return CKR_TEMPLATE_INCONSISTENT;
    }
    // Each accepted search starts afresh, so the objects can be found again in a later one.
    gToken.searchDelivered = false;
    return CKR_OK;
}

CK_RV fakeFindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count)
{
    *count = 0;
    // The first call delivers the objects and later ones return a count of 0, which is how a
    // caller's loop learns that the search is over. With tokenInfoObjects at 0 the first call is
    // already empty.
    if (!gToken.searchDelivered) {
        for (int index = 0; index < gToken.tokenInfoObjects && *count < maxCount; ++index) {
            objects[(*count)++] = kFeatureObject + index;
        }
        gToken.searchDelivered = true;
    }
    return CKR_OK;
}

CK_RV fakeFindObjectsFinal(CK_SESSION_HANDLE)
{
    return CKR_OK;
}

// Handles each entry on its own, so one unknown attribute does not keep the others from being
// filled. With only commonStorage set, a request for both gives length 1 for the first,
// CK_UNAVAILABLE_INFORMATION for the second and CKR_ATTRIBUTE_TYPE_INVALID overall.
CK_RV fakeGetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR templ, CK_ULONG count)
{
    CK_RV rv = CKR_OK;
    for (CK_ULONG index = 0; index < count; ++index) {
        CK_ATTRIBUTE& entry = templ[index];
        // This asks whether the optional is set, not whether it is true: a stored false is still
        // answered, as CK_FALSE.
        if (entry.type == 0x8000800D && gToken.commonStorage) {
            // A null pValue is a request for the length alone, so the value is skipped and the
            // length is still set.
            if (entry.pValue != nullptr) {
                *static_cast<CK_BBOOL*>(entry.pValue) = *gToken.commonStorage ? CK_TRUE : CK_FALSE;
            }
            entry.ulValueLen = 1;
        } else if (entry.type == 0x8000800E && gToken.additionalStorages) {
            if (entry.pValue != nullptr) {
                std::memcpy(entry.pValue, &*gToken.additionalStorages, sizeof(CK_ULONG));
            }
            entry.ulValueLen = sizeof(CK_ULONG);
        } else {
            entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        }
    }
    return rv;
}

CK_RV fakeGetMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count)
{
    const CK_MECHANISM_TYPE offered[] = {CKM_SHA256, CKM_ECDSA};
    // Without a buffer only the count is given; a buffer must have room for both mechanisms.
    if (mechanisms != nullptr) {
        std::memcpy(mechanisms, offered, sizeof offered);
    }
    *count = 2;
    return CKR_OK;
}

// The maker's extended token information, written at its byte offsets.
CK_RV fakeExtendedTokenInfo(CK_SLOT_ID, ExtendedTokenInfo* info)
{
    auto* bytes = reinterpret_cast<unsigned char*>(info);
    // Keeps the first word as the caller left it, before anything is written, so a test can check
    // what was preset there.
    std::memcpy(&gToken.presetSizeWord, bytes, sizeof(CK_ULONG));
    const CK_ULONG flags = 0x200;
    const CK_ULONG adminAttempts = 9;
    const CK_ULONG userAttempts = 4;
    std::memcpy(bytes + 40, &flags, sizeof flags);
    std::memcpy(bytes + 88, &adminAttempts, sizeof adminAttempts);
    std::memcpy(bytes + 104, &userAttempts, sizeof userAttempts);
    std::memcpy(bytes + 208, &gToken.tokenClass, sizeof gToken.tokenClass);
    return CKR_OK;
}

CK_RV fakeJcPinCounter(CK_SLOT_ID, CK_BBOOL user, JcPinCounter* counter)
{
    gToken.jcUserFlag = user;
    // The two counts differ so that a test can tell which PIN was asked about.
    const CK_ULONG attempts = user ? 3 : 10;
    std::memcpy(reinterpret_cast<unsigned char*>(counter), &attempts, sizeof attempts);
    return CKR_OK;
}

CK_RV fakeJcGostPinInfo(CK_SLOT_ID, JcGostPinInfo* info)
{
    auto* bytes = reinterpret_cast<unsigned char*>(info);
    const std::uint64_t limit = 10;
    const std::uint64_t used = 3;
    // Offset 108 is not a multiple of eight, so the values are copied as bytes; the second follows
    // directly at 108 + 8 = 116.
    std::memcpy(bytes + 108, &limit, sizeof limit);
    std::memcpy(bytes + 116, &used, sizeof used);
    return CKR_OK;
}

template <typename Function>
void putEntry(std::vector<unsigned char>& list, std::size_t offset, Function function)
{
    // Copies the pointer itself, which works at unaligned offsets too. The offset plus eight must
    // stay within the list.
    std::memcpy(list.data() + offset, &function, sizeof function);
}

} // namespace

CK_FUNCTION_LIST standardFunctions()
{
    CK_FUNCTION_LIST standard{};
    standard.C_GetSlotInfo = fakeGetSlotInfo;
    standard.C_GetTokenInfo = fakeGetTokenInfo;
    standard.C_OpenSession = fakeOpenSession;
    standard.C_CloseSession = fakeCloseSession;
    standard.C_FindObjectsInit = fakeFindObjectsInit;
    standard.C_FindObjects = fakeFindObjects;
    standard.C_FindObjectsFinal = fakeFindObjectsFinal;
    standard.C_GetAttributeValue = fakeGetAttributeValue;
    standard.C_GetMechanismList = fakeGetMechanismList;
    return standard;
}

std::vector<unsigned char> extendedFunctions()
{
    std::vector<unsigned char> extended(8 + 8 * 31);
    // Entry 2 lies at byte 24, after an eight-byte head and two entries; the other entries stay
    // null.
    putEntry(extended, 8 + 8 * 2, &fakeExtendedTokenInfo);
    return extended;
}

std::vector<unsigned char> jcFunctions()
{
    std::vector<unsigned char> jc(2 + 8 * 119);
    putEntry(jc, 2 + 8 * 21, &fakeJcGostPinInfo);
    // Entries 21 and 118 lie at bytes 170 and 946. The latter is the last one, ending exactly at
    // the list's 954 bytes.
    putEntry(jc, 2 + 8 * 118, &fakeJcPinCounter);
    return jc;
}

} // namespace vondrel::pkcs11::faketoken
