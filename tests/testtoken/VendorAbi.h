// What the test module adds of its own to the vendors' definitions, which it
// takes from the token library's headers (pkcs11/VendorDefinitions.h,
// pkcs11/AttributeType.h): the words of ExtendedTokenInfo it fills beyond
// those callers read, the signatures of the maker's entries no caller uses,
// and the vendor-defined GOST numbers with the one structure p11-kit lacks.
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

// Vendor-defined GOST R 34.10-2012 and 34.11-2012 numbers.
inline constexpr CK_KEY_TYPE kKeyTypeGostR3410_512 = raw(vondrel::pkcs11::KeyType::gostr3410_512);
inline constexpr CK_KEY_TYPE kKeyTypeKegResult = 0xD4321007UL;
inline constexpr CK_MECHANISM_TYPE kMechGostR3410_512KeyPairGen = 0xD4321005UL;
inline constexpr CK_MECHANISM_TYPE kMechGostR3410_512 = 0xD4321006UL;
// VKO with a 2012 key; its parameter is a byte string: the KDF (CKD_NULL)
// as 4 bytes little-endian, the public key's length as 4 bytes, the public
// key, the UKM's length as 4 bytes, the UKM.
inline constexpr CK_MECHANISM_TYPE kMechGostR3410_12Derive = 0xD4321007UL;
inline constexpr CK_MECHANISM_TYPE kMechGostR3410WithStreebog256 = 0xD4321008UL;
inline constexpr CK_MECHANISM_TYPE kMechGostR3410WithStreebog512 = 0xD4321009UL;
inline constexpr CK_MECHANISM_TYPE kMechStreebog256 = 0xD4321012UL;
inline constexpr CK_MECHANISM_TYPE kMechStreebog512 = 0xD4321013UL;
// KEG; its parameter is laid out as CK_ECDH1_DERIVE_PARAMS with the UKM as
// the shared data.
inline constexpr CK_MECHANISM_TYPE kMechGostKeg = 0xD4321039UL;

// The parameter of CKM_GOSTR3410_DERIVE (PKCS #11 v2.40), missing from p11-kit.
struct GostR3410DeriveParams {
    CK_ULONG kdf;
    CK_BYTE_PTR pPublicData;
    CK_ULONG ulPublicDataLen;
    CK_BYTE_PTR pUKM;
    CK_ULONG ulUKMLen;
};

} // namespace TestToken::VendorAbi
