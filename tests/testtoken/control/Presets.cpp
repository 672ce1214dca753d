#include "testtoken/control/Presets.h"

#include "testtoken/VendorAbi.h"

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
    info.modelName = info.modelName.value_or(model);
    state.addObject(vendorTokenInfoObject(info));
    return state;
}

template <class T, class Encode>
void putIfSet(AttributeValues& object, AttributeType type, const std::optional<T>& value, Encode encode)
{
    if (value)
        object[raw(type)] = encode(*value);
}

LibraryConfig library(std::string manufacturer, std::string description, CK_VERSION version)
{
    LibraryConfig config;
    config.manufacturer = std::move(manufacturer);
    config.description = std::move(description);
    config.libraryVersion = version;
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
    return token("Aladdin R.D.", "JaCarta Laser", serial, {1, 0});
}

TokenState yubiKey(const std::string& serial)
{
    TokenState state = token("Yubico (www.yubico.com)", "YubiKey YK5", serial, {5, 4});
    state.user = PinState::withPin(kDefaultUserPin, 3);
    state.so = PinState::withPin(kDefaultSoPin, 3);
    return state;
}

TokenState unsupportedToken(const std::string& serial)
{
    return token("Nobody Ltd.", "Plain Token", serial, {1, 0});
}

AttributeValues vendorTokenInfoObject(const VendorTokenInfo& info)
{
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

AttributeValues pinPolicyObject(const PinPolicySpec& policy)
{
    AttributeValues object{{CKA_CLASS, Attr::ulong(CKO_HW_FEATURE)},
                           {CKA_HW_FEATURE_TYPE, Attr::ulong(raw(HwFeatureType::vendorPinPolicy))}};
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
