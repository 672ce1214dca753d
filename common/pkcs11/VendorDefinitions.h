// Values and layouts that the token vendors define beyond the PKCS#11
// standard: the maker's ("Vondrel") extended function list and the other
// vendor's ("JaCarta") function list, with the records they fill. The
// vendor attributes, key types and hardware-feature types are enumerators of
// pkcs11/AttributeType.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pkcs11/Cryptoki.h"

namespace vondrel::pkcs11 {

// Vendor-defined return codes.
inline constexpr CK_RV CKR_INAPPROPRIATE_PIN = 0x8000000AUL; // new PIN refused by the PIN policy
inline constexpr CK_RV CKR_PIN_IN_HISTORY = 0x8000000BUL;    // new PIN used before

// Entries of both vendor lists are held untyped; each is cast to its own
// signature (namespace vendor below) before a call.
using VendorEntry = void (*)();

// The maker's extended list, from C_EX_GetFunctionListExtended: laid out
// like CK_FUNCTION_LIST, a CK_VERSION followed by naturally aligned function
// pointers, so entry k is at byte 8 + 8k. The suite knows entries 0 to 30; a
// module's list may go on beyond them.
struct ExtendedFunctionList {
    static constexpr std::size_t kKnownEntries = 31;
    CK_VERSION version;
    VendorEntry entries[kKnownEntries];
};
inline constexpr const char* kExtendedFunctionListSymbol = "C_EX_GetFunctionListExtended";
using ExtendedGetFunctionList = CK_RV (*)(ExtendedFunctionList** list);
constexpr std::size_t extendedEntryOffset(std::size_t entry)
{
    return offsetof(ExtendedFunctionList, entries) + sizeof(VendorEntry) * entry;
}
static_assert(extendedEntryOffset(0) == 8 && extendedEntryOffset(2) == 24);

// The other vendor's list, from JC_GetFunctionList: packed, the 2-byte
// version directly followed by the function pointers, so entry k is at byte
// 2 + 8k and every pointer is unaligned. The suite knows entries 0 to 118.
#pragma pack(push, 1)
struct JcFunctionList {
    static constexpr std::size_t kKnownEntries = 119;
    CK_VERSION version;
    VendorEntry entries[kKnownEntries];
};
#pragma pack(pop)
inline constexpr const char* kJcFunctionListSymbol = "JC_GetFunctionList";
using JcGetFunctionList = CK_RV (*)(JcFunctionList** list);
constexpr std::size_t jcEntryOffset(std::size_t entry)
{
    return offsetof(JcFunctionList, entries) + sizeof(VendorEntry) * entry;
}
static_assert(jcEntryOffset(21) == 170 && jcEntryOffset(118) == 946);
static_assert(sizeof(JcFunctionList) == jcEntryOffset(JcFunctionList::kKnownEntries));

// The maker's extended token information (extended list, entry 2): 32
// machine words; the caller presets the size word to 256. The words not
// named here are the module's own.
struct ExtendedTokenInfo {
    static constexpr CK_ULONG kSize = 256;
    static constexpr std::size_t kSizeWord = 0;
    static constexpr std::size_t kFlagsWord = 5;
    static constexpr std::size_t kAdminPinAttemptsLeftWord = 11;
    static constexpr std::size_t kUserPinAttemptsLeftWord = 13;
    static constexpr std::size_t kTokenClassWord = 26;
    // Set in the flags word: private-key operations need a touch on the token.
    static constexpr CK_ULONG kTouchConfirmationFlag = 1UL << 9;

    std::array<CK_ULONG, 32> words{};

    CK_ULONG flags() const { return words[kFlagsWord]; }
    CK_ULONG adminPinAttemptsLeft() const { return words[kAdminPinAttemptsLeftWord]; }
    CK_ULONG userPinAttemptsLeft() const { return words[kUserPinAttemptsLeftWord]; }
    CK_ULONG tokenClass() const { return words[kTokenClassWord]; }
};
static_assert(sizeof(ExtendedTokenInfo) == ExtendedTokenInfo::kSize);

// The two records of the other vendor's list are that vendor's own: the
// suite reads only the counters named here. A caller's record is larger than
// they need, for a module that fills more of its record than the suite reads;
// a module of our own writes the named counters alone.

// The PIN counter (entry 118): the first word is the number of attempts
// left for the PIN asked for.
struct JcPinCounter {
    static constexpr std::size_t kAttemptsLeftWord = 0;

    std::array<CK_ULONG, 8> words{};

    CK_ULONG attemptsLeft() const { return words[kAttemptsLeftWord]; }
};

// The GOST PIN record (entry 21): the user PIN's attempts left are its
// maximum less its failed attempts, two words at byte offsets that are not
// word-aligned, hence the byte view.
struct JcGostPinInfo {
    static constexpr std::size_t kUserPinMaxAttemptsOffset = 108;
    static constexpr std::size_t kUserPinFailedAttemptsOffset = 116;

    std::array<unsigned char, 256> bytes{};

    std::uint64_t wordAt(std::size_t offset) const
    {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + offset, sizeof word);
        return word;
    }
    CK_ULONG userPinMaxAttempts() const { return wordAt(kUserPinMaxAttemptsOffset); }
    CK_ULONG userPinFailedAttempts() const { return wordAt(kUserPinFailedAttemptsOffset); }
};
static_assert(JcGostPinInfo::kUserPinFailedAttemptsOffset + sizeof(CK_ULONG) <= sizeof(JcGostPinInfo));

// Entries of the two lists that the suite calls, with their signatures.
namespace vendor {
inline constexpr std::size_t kExtendedSlotFunction = 1;
inline constexpr std::size_t kExtendedGetTokenInfo = 2;
inline constexpr std::size_t kExtendedSessionFunction = 3;  // unblocks the user PIN
inline constexpr std::size_t kExtendedSessionFunction2 = 4;
inline constexpr std::size_t kExtendedGetText = 11;
inline constexpr std::size_t kJcSlotFunction = 11;          // unblocks the user PIN
inline constexpr std::size_t kJcGetGostPinInfo = 21;
inline constexpr std::size_t kJcGetPinCounter = 118;

using ExtendedSlotFunction = CK_RV (*)(CK_SLOT_ID slot, CK_BYTE_PTR data, CK_ULONG length, CK_ULONG value);
using ExtendedGetTokenInfo = CK_RV (*)(CK_SLOT_ID slot, ExtendedTokenInfo* info);
using ExtendedSessionFunction = CK_RV (*)(CK_SESSION_HANDLE session);
using ExtendedSessionFunction2 = CK_RV (*)(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length);
using ExtendedGetText = CK_RV (*)(CK_SESSION_HANDLE session, CK_BYTE_PTR buffer, CK_ULONG_PTR length);
using JcSlotFunction = CK_RV (*)(CK_SLOT_ID slot);
using JcGetGostPinInfo = CK_RV (*)(CK_SLOT_ID slot, JcGostPinInfo* info);
// user: 1 for the user PIN, 0 for the administrator PIN.
using JcGetPinCounter = CK_RV (*)(CK_SLOT_ID slot, CK_BBOOL user, JcPinCounter* counter);
} // namespace vendor

} // namespace vondrel::pkcs11
