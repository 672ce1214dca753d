/*
 * Builds token and library states in memory for tests to adjust and then store, for instance with
 * ModuleDirectory::addToken. The token presets start from one common state with both PINs set;
 * those of the first maker also pass through a helper that sets the token class and adds a
 * hardware-feature object. Presets without GOST replace the mechanism list. GOST keys are added
 * afterwards by addGostKeyPair, which takes the arithmetic from the Gost functions and writes the
 * attributes itself. The object builders return plain attribute maps, which take effect once the
 * caller adds them to a token.
 */
#include "testtoken/control/Presets.h"

#include <stdexcept>

#include <openssl/crypto.h>

#include "testtoken/VendorAbi.h"
#include "testtoken/gost/GostCrypto.h"
#include "testtoken/module/Failure.h"

namespace TestToken::Presets {

using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::ExtendedTokenInfo;
using vondrel::pkcs11::HwFeatureType;
using vondrel::pkcs11::VendorCurrentTokenInterface;
using VendorAbi::raw;

namespace {

TokenState token(std::string manufacturer, std::string model, std::string serial, CK_VERSION firmware)
{
    TokenState state;
    // The label is copied from the model here, before the model is moved from two lines below; in
    // the other order it could end up empty.
    state.label = model;
    state.manufacturer = std::move(manufacturer);
    state.model = std::move(model);
    state.serial = std::move(serial);
    state.firmwareVersion = firmware;
    state.minPinLength = 6;
    state.maxPinLength = 32;
    state.user = PinState::withPin(kDefaultUserPin, 10);
    state.so = PinState::withPin(kDefaultSoPin, 10);
    return state;
}

TokenState vondrel(const std::string& model, const std::string& serial, CK_VERSION firmware, CK_ULONG tokenClass,
                   VendorTokenInfo info = {})
{
    TokenState state = token("Belmo Co.", model, serial, firmware);
    state.tokenClass = tokenClass;
    // A preset that names no model in its info gets the token's own model name, so the object and
    // the token information agree. A name given in info wins. The parameter is taken by value
    // because it is changed here.
    info.modelName = info.modelName.value_or(model);
    state.addObject(vendorTokenInfoObject(info));
    return state;
}

template <class T, class Encode>
void putIfSet(AttributeValues& object, AttributeType type, const std::optional<T>& value, Encode encode)
{
    // Tests whether a value is present, not whether it is true: an optional holding false or 0 is
    // stored as an attribute, and an empty one leaves the attribute out of the map. Tests can thus
    // tell "no" from "not reported".
    if (value)
        object[raw(type)] = encode(*value);
}

// The RSA and EC mechanisms the module knows, for tokens without GOST.
std::vector<CK_MECHANISM_TYPE> withoutGost()
{
    return {CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_RSA_PKCS, CKM_RSA_X_509, CKM_RSA_PKCS_PSS, CKM_SHA1_RSA_PKCS,
            CKM_SHA256_RSA_PKCS, CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS, CKM_SHA256_RSA_PKCS_PSS,
            CKM_SHA384_RSA_PKCS_PSS, CKM_SHA512_RSA_PKCS_PSS, CKM_EC_KEY_PAIR_GEN, CKM_ECDSA, CKM_ECDSA_SHA1,
            CKM_ECDSA_SHA224, CKM_ECDSA_SHA256, CKM_ECDSA_SHA384, CKM_ECDSA_SHA512};
}

LibraryConfig library(std::string manufacturer, std::string description, CK_VERSION version)
{
    LibraryConfig config;
    config.manufacturer = std::move(manufacturer);
    config.description = std::move(description);
    config.libraryVersion = version;
    // One slot with id 0; a test that needs more adds to config.slots before it stores the
    // library.
    config.slots = {{0, "Test reader 0"}};
    return config;
}

} // namespace

LibraryConfig belmoLibrary()
{
    return library("Belmo Co.", "Vondrel PKCS #11 library", {2, 14});
}

LibraryConfig aladdinLibrary()
{
    return library("Aladdin R.D.", "JaCarta PKCS #11 library", {2, 8});
}

TokenState vondrelQuill2(const std::string& serial)
{
    return vondrel("Vondrel Quill", serial, {29, 0}, 1);
}

TokenState vondrelQuill3(const std::string& serial)
{
    return vondrel("Vondrel Quill", serial, {30, 1}, 1);
}

TokenState vondrelQuill3Touch(const std::string& serial)
{
    TokenState state = vondrel("Vondrel Quill", serial, {30, 1}, 1);
    // Added with |= so that flags already set in a fresh token state stay.
    state.extendedFlags |= ExtendedTokenInfo::kTouchConfirmationFlag;
    return state;
}

TokenState vondrelPebble(const std::string& serial)
{
    return vondrel("Vondrel Pebble", serial, {1, 0}, 2);
}

TokenState vondrelRelay(const std::string& serial)
{
    VendorTokenInfo info;
    // This replaces the default of one interface with two bits, while currentInterface keeps its
    // default of 0x1. The model name is left empty for vondrel() to fill.
    info.supportedInterfaces = raw(VendorCurrentTokenInterface::vendorInterfaceTypeUsb)
        | raw(VendorCurrentTokenInterface::vendorInterfaceTypeBt);
    info.commonStorage = true;
    info.additionalStorages = 1;
    return vondrel("Vondrel Relay", serial, {30, 0}, 1, info);
}

TokenState jacartaGost(const std::string& serial)
{
    return token("Aladdin R.D.", "JaCarta GOST 2.0", serial, {2, 0});
}

TokenState jacartaLaser(const std::string& serial)
{
    TokenState state = token("Aladdin R.D.", "JaCarta Laser", serial, {1, 0});
    // Assigned over the mechanism list of a fresh state, which is what separates this preset from
    // jacartaGost apart from the identity strings.
    state.mechanisms = withoutGost();
    return state;
}

TokenState yubiKey(const std::string& serial)
{
    TokenState state = token("Yubico (www.yubico.com)", "YubiKey YK5", serial, {5, 4});
    state.mechanisms = withoutGost();
    // Replaces the PIN states that token() made with 10; the PINs themselves stay the defaults.
    state.user = PinState::withPin(kDefaultUserPin, 3);
    state.so = PinState::withPin(kDefaultSoPin, 3);
    return state;
}

TokenState unsupportedToken(const std::string& serial)
{
    return token("Nobody Ltd.", "Plain Token", serial, {1, 0});
}

// A local static is built at the first call, so the default member value in GostKeyRequest and
// constants in other files can use it whatever the order of their initialisation. The reference
// stays valid until the process ends.
const Bytes& gostParamSetCryptoProA()
{
    static const Bytes oid{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x23, 0x01};
    return oid;
}

const Bytes& gostParamSetTc26_256A()
{
    static const Bytes oid{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x01, 0x01};
    return oid;
}

const Bytes& gostParamSetTc26_512A()
{
    static const Bytes oid{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x01};
    return oid;
}

const Bytes& gostParamSetTc26_512B()
{
    static const Bytes oid{0x06, 0x09, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x02, 0x01, 0x02, 0x02};
    return oid;
}

const Bytes& gostDigest2001()
{
    static const Bytes oid{0x06, 0x07, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x1E, 0x01};
    return oid;
}

const Bytes& gostDigest256()
{
    static const Bytes oid{0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x02};
    return oid;
}

const Bytes& gostDigest512()
{
    static const Bytes oid{0x06, 0x08, 0x2A, 0x85, 0x03, 0x07, 0x01, 0x01, 0x02, 0x03};
    return oid;
}


GostKeyPair addGostKeyPair(TokenState& token, const GostKeyRequest& request)
{
    // curveOf returns 0 for a parameter set it does not know. This has to be ruled out first,
    // because the length and key calls below expect a real curve.
    const int curve = Gost::curveOf(request.paramSet);
    if (curve == 0)
        throw std::invalid_argument("unknown GOST parameter set");
    // The coordinate length in bytes decides the key type, the default digest and the generation
    // mechanism. A 256-bit set gives 32, so CKK_GOSTR3410 and a 64-byte public value; a 512-bit
    // set gives 64, so the vendor's key type and a 128-byte public value.
    const bool wide = Gost::coordinateLength(curve) == 64;
    Gost::KeyPair pair;
    try {
        if (request.privateKey)
            pair = {*request.privateKey, Gost::publicKeyOf(curve, *request.privateKey)};
        else
            pair = Gost::generate(curve);
    } catch (const Failure&) {
        // The Gost functions report errors as the module's Failure, which carries a CK_RV for
        // callers inside the module. Tests get a standard exception in its place.
        throw std::invalid_argument("GOST private key does not fit the parameter set");
    }
    const CK_KEY_TYPE keyType = wide ? VendorAbi::kKeyTypeGostR3410_512 : CKK_GOSTR3410;
    const Bytes digest = request.digestParams.value_or(wide ? gostDigest512() : gostDigest256());
    // Attributes that both halves share. A key whose private value was supplied is also marked as
    // local and given a generation mechanism, so that it looks the same as one made on the token.
    AttributeValues common{{CKA_KEY_TYPE, Attr::ulong(keyType)},
                           {CKA_TOKEN, Attr::boolean(true)},
                           {CKA_ID, request.id},
                           {CKA_LABEL, {}},
                           {CKA_MODIFIABLE, Attr::boolean(true)},
                           {CKA_LOCAL, Attr::boolean(true)},
                           {CKA_KEY_GEN_MECHANISM, Attr::ulong(wide ? VendorAbi::kMechGostR3410_512KeyPairGen
                                                                     : CKM_GOSTR3410_KEY_PAIR_GEN)},
                           {CKA_GOSTR3410_PARAMS, request.paramSet},
                           {CKA_GOSTR3411_PARAMS, digest},
                           {CKA_DERIVE, Attr::boolean(true)}};
    AttributeValues publicKey = common;
    publicKey[CKA_CLASS] = Attr::ulong(CKO_PUBLIC_KEY);
    publicKey[CKA_PRIVATE] = Attr::boolean(false);
    publicKey[CKA_VERIFY] = Attr::boolean(true);
    // Overrides the true copied from common: of the pair, the private key alone may derive. The
    // override works because it comes after the copy.
    publicKey[CKA_DERIVE] = Attr::boolean(false);
    publicKey[CKA_VALUE] = pair.publicKey;
    AttributeValues privateKey = common;
    privateKey[CKA_CLASS] = Attr::ulong(CKO_PRIVATE_KEY);
    privateKey[CKA_PRIVATE] = Attr::boolean(true);
    privateKey[CKA_SIGN] = Attr::boolean(true);
    privateKey[CKA_SENSITIVE] = Attr::boolean(true);
    privateKey[CKA_ALWAYS_SENSITIVE] = Attr::boolean(true);
    privateKey[CKA_EXTRACTABLE] = Attr::boolean(false);
    privateKey[CKA_NEVER_EXTRACTABLE] = Attr::boolean(true);

    GostKeyPair added;
    added.publicKey = token.addObject(std::move(publicKey));
    // The private value travels as a separate argument and is not put into the map as CKA_VALUE,
    // in keeping with an object marked sensitive and not extractable.
    added.privateKey = token.addObject(std::move(privateKey), pair.privateKey);
    added.publicValue = pair.publicKey;
    // Wipes the local copy once the token state has taken the value. The bytes in
    // request.privateKey, if given, belong to the caller and are left alone.
    OPENSSL_cleanse(pair.privateKey.data(), pair.privateKey.size());
    return added;
}

AttributeValues vendorTokenInfoObject(const VendorTokenInfo& info)
{
    // These two attributes are what a caller searches by, and they are present whatever info
    // holds. A default info adds the two interface attributes, and vondrel() adds the model name,
    // which makes five; vondrelRelay's two storage attributes make seven.
    AttributeValues object{{CKA_CLASS, Attr::ulong(CKO_HW_FEATURE)},
                           {CKA_HW_FEATURE_TYPE, Attr::ulong(raw(HwFeatureType::vendorTokenInfo))}};
    putIfSet(object, AttributeType::vendorSupportedTokenInterface, info.supportedInterfaces, Attr::ulong);
    putIfSet(object, AttributeType::vendorCurrentTokenInterface, info.currentInterface, Attr::ulong);
    putIfSet(object, AttributeType::vendorModelName, info.modelName,
             [](const std::string& text) { return Attr::text(text); });
    putIfSet(object, AttributeType::vendorSupportCommonStorageTechnologies, info.commonStorage, Attr::boolean);
    putIfSet(object, AttributeType::vendorSupportAdditionalStoragesCount, info.additionalStorages, Attr::ulong);
    return object;
}

AttributeValues pinPolicyObject(const PinPolicyRules& policy)
{
    AttributeValues object{{CKA_CLASS, Attr::ulong(CKO_HW_FEATURE)},
                           {CKA_HW_FEATURE_TYPE, Attr::ulong(raw(HwFeatureType::vendorPinPolicy))}};
    // The length and the history depth are encoded as single CK_BYTE values, unlike the CK_ULONG
    // counts of the token-information object. This minimum is also separate from the minPinLength
    // of 6 that token() sets, so a test that wants the two to agree must set both.
    putIfSet(object, AttributeType::vendorPinPolicyMinLength, policy.minLength, Attr::byte);
    putIfSet(object, AttributeType::vendorPinPolicyHistoryDepth, policy.historyDepth, Attr::byte);
    putIfSet(object, AttributeType::vendorPinPolicyAllowDefaultPinUsage, policy.allowDefaultPinUsage, Attr::boolean);
    putIfSet(object, AttributeType::vendorPinPolicyDigitRequired, policy.digitRequired, Attr::boolean);
    putIfSet(object, AttributeType::vendorPinPolicyUppercaseRequired, policy.uppercaseRequired, Attr::boolean);
    putIfSet(object, AttributeType::vendorPinPolicyLowercaseRequired, policy.lowercaseRequired, Attr::boolean);
    putIfSet(object, AttributeType::vendorPinPolicySpecCharRequired, policy.specialCharRequired, Attr::boolean);
    putIfSet(object, AttributeType::vendorPinPolicyDiffCharsRequired, policy.differentCharsRequired, Attr::boolean);
    return object;
}

} // namespace TestToken::Presets
