// Ready identities for the tokens and libraries the suite tells apart, to be
// adjusted by each test. Every token gets the user PIN kDefaultUserPin and
// the SO PIN kDefaultSoPin.
#pragma once

#include <optional>
#include <string>

#include "testtoken/state/TokenState.h"

namespace TestToken::Presets {

inline constexpr const char* kDefaultUserPin = "12345678";
inline constexpr const char* kDefaultSoPin = "87654321";

// The maker's library ("Belmo Co.", 2.14) and the other vendor's ("Aladdin
// R.D.", 2.8), each with one slot, id 0.
LibraryConfig belmoLibrary();
LibraryConfig aladdinLibrary();

// The maker's tokens. Each carries the hardware-feature object of type
// vendorTokenInfo; none has a PIN policy object (see pinPolicyObject).
TokenState vondrelQuill2(const std::string& serial = "0000000A");       // class 1, firmware 29
TokenState vondrelQuill3(const std::string& serial = "0000000B");       // class 1, firmware 30
TokenState vondrelQuill3Touch(const std::string& serial = "0000000C");  // and asks for a touch
TokenState vondrelPebble(const std::string& serial = "0000000D");       // class 2
TokenState vondrelRelay(const std::string& serial = "0000000E");        // class 1 with storages

// The other vendor's two models.
TokenState jacartaGost(const std::string& serial = "0102030405060708");
TokenState jacartaLaser(const std::string& serial = "0807060504030201");

// JaCarta Laser and the YubiKey list the module's RSA and EC mechanisms
// only; every other preset lists everything the module knows, GOST included.
TokenState yubiKey(const std::string& serial = "00C0FFEE");
// A token of a maker the suite does not know.
TokenState unsupportedToken(const std::string& serial = "00000001");

// GOST parameter sets and digests as DER object identifiers, the values of
// CKA_GOSTR3410_PARAMS and CKA_GOSTR3411_PARAMS (functions, so that other
// constants may be made from them).
const Bytes& gostParamSetCryptoProA();  // 1.2.643.2.2.35.1
const Bytes& gostParamSetTc26_256A();   // 1.2.643.7.1.2.1.1.1
const Bytes& gostParamSetTc26_512A();   // 1.2.643.7.1.2.1.2.1
const Bytes& gostParamSetTc26_512B();   // 1.2.643.7.1.2.1.2.2
const Bytes& gostDigest2001();          // 1.2.643.2.2.30.1, GOST R 34.11-94
const Bytes& gostDigest256();           // 1.2.643.7.1.1.2.2, GOST R 34.11-2012 256
const Bytes& gostDigest512();           // 1.2.643.7.1.1.2.3, GOST R 34.11-2012 512

// A GOST R 34.10 key pair as the token model generates it (token objects,
// the private one private, with CKA_SIGN and CKA_DERIVE). The key type
// follows the parameter set: CKK_GOSTR3410 for 256-bit sets, the vendor's
// 512-bit type otherwise; the digest defaults to the 2012 one of that size.
struct GostKeyRequest {
    Bytes paramSet = gostParamSetCryptoProA();
    std::optional<Bytes> digestParams;
    Bytes id{0x01};
    // Little-endian; a fresh key when not given.
    std::optional<Bytes> privateKey;
};
struct GostKeyPair {
    CK_OBJECT_HANDLE publicKey = 0;
    CK_OBJECT_HANDLE privateKey = 0;
    Bytes publicValue;  // CKA_VALUE: x || y, little-endian
};
// Throws std::invalid_argument for an unknown parameter set or a private
// value that does not fit it.
GostKeyPair addGostKeyPair(TokenState& token, const GostKeyRequest& request = {});

// The maker's token-information object; an attribute left empty is absent.
struct VendorTokenInfo {
    std::optional<CK_ULONG> supportedInterfaces = 0x1;
    std::optional<CK_ULONG> currentInterface = 0x1;
    std::optional<std::string> modelName;
    std::optional<bool> commonStorage;
    std::optional<CK_ULONG> additionalStorages;
};
AttributeValues vendorTokenInfoObject(const VendorTokenInfo& info);

// The maker's PIN policy object; an attribute left empty is absent.
struct PinPolicyRules {
    std::optional<CK_BYTE> minLength;
    std::optional<CK_BYTE> historyDepth;
    std::optional<bool> allowDefaultPinUsage;
    std::optional<bool> digitRequired;
    std::optional<bool> uppercaseRequired;
    std::optional<bool> lowercaseRequired;
    std::optional<bool> specialCharRequired;
    std::optional<bool> differentCharsRequired;
};
AttributeValues pinPolicyObject(const PinPolicyRules& policy);

} // namespace TestToken::Presets
