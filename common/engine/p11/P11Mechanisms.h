// PKCS#11 values of the token operations that p11-kit's header does not
// name: the vendor-defined GOST mechanisms and key types (0xD432...) and
// the parameter record of CKM_GOSTR3410_DERIVE.
#pragma once

#include <p11-kit/pkcs11.h>

namespace vdengine {

constexpr CK_MECHANISM_TYPE kMechGost2012_512Sign = 0xD4321006UL;
constexpr CK_MECHANISM_TYPE kMechVko2012 = 0xD4321007UL;
constexpr CK_MECHANISM_TYPE kMechKeg = 0xD4321039UL;
constexpr CK_MECHANISM_TYPE kMechStreebog256 = 0xD4321012UL;
constexpr CK_MECHANISM_TYPE kMechStreebog512 = 0xD4321013UL;

constexpr CK_KEY_TYPE kKeyTypeGost2012_512 = 0xD4321003UL;
constexpr CK_KEY_TYPE kKeyTypeKegResult = 0xD4321007UL;

struct GostR3410DeriveParams {
    CK_ULONG kdf;
    CK_BYTE_PTR publicData;
    CK_ULONG publicDataLength;
    CK_BYTE_PTR ukm;
    CK_ULONG ukmLength;
};

} // namespace vdengine
