// What the test module adds of its own to the vendors' definitions, which it
// takes from the token library's headers (pkcs11/VendorDefinitions.h,
// pkcs11/AttributeType.h): the words of ExtendedTokenInfo it fills beyond
// those callers read, and the signatures of the maker's entries no caller
// uses.
#pragma once

#include "pkcs11/AttributeType.h"
#include "pkcs11/Cryptoki.h"
#include "pkcs11/VendorDefinitions.h"

namespace TestToken::VendorAbi {

// The number of a vendor enumerator (attribute, hardware-feature type,
// interface bit) as the module stores and compares it.
template <class Enum>
constexpr CK_ULONG raw(Enum value)
{
    return static_cast<CK_ULONG>(value);
}

// Words of ExtendedTokenInfo that the module fills and no caller reads.
inline constexpr std::size_t kMaxAdminRetryCountWord = 10;
inline constexpr std::size_t kMaxUserRetryCountWord = 12;

// Signatures of the maker's entries that nothing in the suite calls: only
// their argument counts are known.
using ExtendedFunction9 = CK_RV (*)(CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG,
                                    CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG);
using ExtendedFunction10 = CK_RV (*)(CK_ULONG);
using ExtendedFunction27 = CK_RV (*)(CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG);
using ExtendedFunction28 = CK_RV (*)(CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG, CK_ULONG);
using ExtendedFunction3Values = CK_RV (*)(CK_ULONG, CK_ULONG, CK_ULONG); // 29, 30

} // namespace TestToken::VendorAbi
