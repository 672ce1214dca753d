// What the token vendors' PKCS#11 libraries add to the standard: their return
// codes, attributes, key and hardware-feature types, the two extra function
// lists and the records their entries fill, byte for byte as callers read them.
#pragma once

#include <cstddef>

#include <p11-kit/pkcs11.h>

// p11-kit 0.24 gives CKR_PIN_TOO_WEAK the value 0x1c3; PKCS#11 3.0 and every
// caller of a vendor module use 0x1B8.
#undef CKR_PIN_TOO_WEAK
#define CKR_PIN_TOO_WEAK (0x1B8UL)

namespace TestToken::VendorAbi {

// Return codes above CKR_VENDOR_DEFINED.
inline constexpr CK_RV CKR_INAPPROPRIATE_PIN = 0x8000000AUL; // new PIN refused by the PIN policy
inline constexpr CK_RV CKR_PIN_IN_HISTORY = 0x8000000BUL;    // new PIN used before

// The maker's vendor attributes.
inline constexpr CK_ATTRIBUTE_TYPE vendorBelmoCspContainerId = 0x80000009UL;
inline constexpr CK_ATTRIBUTE_TYPE vendorCurrentTokenInterface = 0x80003003UL;
inline constexpr CK_ATTRIBUTE_TYPE vendorSupportedTokenInterface = 0x80003004UL;
inline constexpr CK_ATTRIBUTE_TYPE vendorModelName = 0x80003010UL;
inline constexpr CK_ATTRIBUTE_TYPE vendorPinPolicyMinLength = 0x80003203UL;           // one byte
inline constexpr CK_ATTRIBUTE_TYPE vendorPinPolicyHistoryDepth = 0x80003204UL;        // one byte
inline constexpr CK_ATTRIBUTE_TYPE vendorPinPolicyAllowDefaultPinUsage = 0x80003205UL; // CK_BBOOL
inline constexpr CK_ATTRIBUTE_TYPE vendorPinPolicyDigitRequired = 0x80003206UL;        // CK_BBOOL
inline constexpr CK_ATTRIBUTE_TYPE vendorPinPolicyUppercaseRequired = 0x80003207UL;    // CK_BBOOL
inline constexpr CK_ATTRIBUTE_TYPE vendorPinPolicyLowercaseRequired = 0x80003208UL;    // CK_BBOOL
inline constexpr CK_ATTRIBUTE_TYPE vendorPinPolicySpecCharRequired = 0x80003209UL;     // CK_BBOOL
inline constexpr CK_ATTRIBUTE_TYPE vendorPinPolicyDiffCharsRequired = 0x8000320AUL;    // CK_BBOOL
inline constexpr CK_ATTRIBUTE_TYPE vendorSupportCommonStorageTechnologies = 0x8000800DUL; // CK_BBOOL
inline constexpr CK_ATTRIBUTE_TYPE vendorSupportAdditionalStoragesCount = 0x8000800EUL;   // CK_ULONG

// Key type of GOST R 34.10-2012 keys of 512 bits.
inline constexpr CK_KEY_TYPE gostr3410_512 = 0xD4321003UL;

// The maker's hardware-feature types.
inline constexpr CK_HW_FEATURE_TYPE vendorTokenInfo = 0x80000001UL;
inline constexpr CK_HW_FEATURE_TYPE vendorEmitentKey = 0x80000002UL;
inline constexpr CK_HW_FEATURE_TYPE vendorSecureCounter = 0x80000003UL;
inline constexpr CK_HW_FEATURE_TYPE vendorNdefTag = 0x80000004UL;
inline constexpr CK_HW_FEATURE_TYPE vendorRng = 0x80000005UL;
inline constexpr CK_HW_FEATURE_TYPE vendorPinPolicy = 0x80000006UL;

// Values of vendorCurrentTokenInterface and vendorSupportedTokenInterface (a
// token may report several bits, or a number no enumerator names).
enum VendorCurrentTokenInterface : CK_ULONG {
    vendorInterfaceTypeUsb = 0x1,
    vendorInterfaceTypeBt = 0x2,
    vendorInterfaceTypeUart = 0x4,
    vendorInterfaceTypeIso = 0x8,
    vendorInterfaceTypeNfcTypeB = 0x20,
    vendorInterfaceTypeSpi = 0x40,
    vendorInterfaceTypeNfcTypeA = 0x80,
    vendorInterfaceTypeUnknown = ~CK_ULONG{0},
};

// The record the maker's entry 2 fills: 32 machine words. The caller sets the
// size word; the words not named here are filled with 0.
struct ExtendedTokenInfo {
    CK_ULONG ulSizeofThisStructure;  // word 0: 256
    CK_ULONG reserved1[4];
    CK_ULONG flags;                  // word 5
    CK_ULONG reserved6[4];
    CK_ULONG ulMaxAdminRetryCount;   // word 10
    CK_ULONG ulAdminRetryCountLeft;  // word 11
    CK_ULONG ulMaxUserRetryCount;    // word 12
    CK_ULONG ulUserRetryCountLeft;   // word 13
    CK_ULONG reserved14[12];
    CK_ULONG ulTokenClass;           // word 26
    CK_ULONG reserved27[5];
};
static_assert(sizeof(ExtendedTokenInfo) == 256);
static_assert(offsetof(ExtendedTokenInfo, flags) == 40);
static_assert(offsetof(ExtendedTokenInfo, ulAdminRetryCountLeft) == 88);
static_assert(offsetof(ExtendedTokenInfo, ulUserRetryCountLeft) == 104);
static_assert(offsetof(ExtendedTokenInfo, ulTokenClass) == 208);

// Bit of ExtendedTokenInfo::flags: the token asks for a touch before each
// private-key operation.
inline constexpr CK_ULONG TOKEN_FLAGS_TOUCH_CONFIRMATION = 0x200UL;

// Entries of both vendor lists are held in their list as this type and cast to
// their own signature before a call.
using VendorEntry = void (*)();

// The maker's extended function list: laid out like CK_FUNCTION_LIST, so entry
// k lies at byte offset 8 + 8k.
inline constexpr std::size_t kExtendedEntryCount = 31;
struct ExtendedFunctionList {
    CK_VERSION version;
    VendorEntry entries[kExtendedEntryCount];
};
static_assert(offsetof(ExtendedFunctionList, entries) == 8);

// Signatures of the maker's entries that callers know.
using ExtendedSlotFunction = CK_RV (*)(CK_SLOT_ID, CK_BYTE_PTR, CK_ULONG, CK_ULONG);        // 1
using GetTokenInfoExtended = CK_RV (*)(CK_SLOT_ID, ExtendedTokenInfo*);                       // 2
using UnblockUserPin = CK_RV (*)(CK_SESSION_HANDLE);                                          // 3
using ExtendedSessionFunction = CK_RV (*)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG);          // 4
using ExtendedFunction9 = CK_RV (*)(CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG,
                                    CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG);        // 9
using ExtendedFunction10 = CK_RV (*)(CK_ULONG);                                               // 10
using GetExtendedText = CK_RV (*)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR);              // 11
using ExtendedFunction27 = CK_RV (*)(CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG); // 27
using ExtendedFunction28 = CK_RV (*)(CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG);           // 28
using ExtendedFunction3Values = CK_RV (*)(CK_ULONG, CK_ULONG, CK_ULONG);                          // 29, 30

inline constexpr std::size_t kExtendedSlotFunction = 1;
inline constexpr std::size_t kGetTokenInfoExtended = 2;
inline constexpr std::size_t kUnblockUserPin = 3;
inline constexpr std::size_t kExtendedSessionFunction = 4;
inline constexpr std::size_t kGetExtendedText = 11;

using C_EX_GetFunctionListExtendedFunction = CK_RV (*)(ExtendedFunctionList**);

// The other vendor's function list: packed, so entry k lies at byte offset
// 2 + 8k and is read unaligned.
inline constexpr std::size_t kJcEntryCount = 119;
#pragma pack(push, 1)
struct JcFunctionList {
    CK_VERSION version;
    VendorEntry entries[kJcEntryCount];
};
#pragma pack(pop)
static_assert(offsetof(JcFunctionList, entries) == 2);
static_assert(sizeof(JcFunctionList) == 2 + 8 * kJcEntryCount);

// The record entry 118 fills: the attempts left of the PIN asked for.
struct JcPinCounter {
    CK_ULONG ulRetriesLeft;
};
static_assert(sizeof(JcPinCounter) == 8);

// The record entry 21 fills for a GOST token: attempts left = the maximum
// minus the failures, two unaligned words.
#pragma pack(push, 1)
struct JcGostPinInfo {
    CK_BYTE reserved[108];
    CK_ULONG ulMaxUserRetryCount;    // offset 108
    CK_ULONG ulUserFailedAttempts;   // offset 116
};
#pragma pack(pop)
static_assert(offsetof(JcGostPinInfo, ulMaxUserRetryCount) == 108);
static_assert(offsetof(JcGostPinInfo, ulUserFailedAttempts) == 116);
static_assert(sizeof(JcGostPinInfo) == 124);

// Signatures of the other vendor's entries that callers know.
using JcUnblockUserPin = CK_RV (*)(CK_SLOT_ID);                                  // 11
using JcGetGostPinInfo = CK_RV (*)(CK_SLOT_ID, JcGostPinInfo*);                  // 21
using JcGetPinCounter = CK_RV (*)(CK_SLOT_ID, CK_BBOOL user, JcPinCounter*);     // 118

inline constexpr std::size_t kJcUnblockUserPin = 11;
inline constexpr std::size_t kJcGetGostPinInfo = 21;
inline constexpr std::size_t kJcGetPinCounter = 118;

using JC_GetFunctionListFunction = CK_RV (*)(JcFunctionList**);

} // namespace TestToken::VendorAbi
