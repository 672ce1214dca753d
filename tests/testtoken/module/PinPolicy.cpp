/*
 * Searches the token's stored objects in order and turns the first matching one into plain rules
 * that new PINs are tested against. The search runs again on each call and nothing is cached, so a
 * changed object counts from the next PIN check.
 */
#include "testtoken/module/PinPolicy.h"

#include "testtoken/VendorAbi.h"

namespace TestToken {

using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::HwFeatureType;
using VendorAbi::raw;

std::optional<PinPolicy> pinPolicyOf(const TokenState& token)
{
    for (const StoredObject& object : token.objects) {
        const auto& a = object.attributes;
        if (Attr::readUlong(a, CKA_CLASS) != CKO_HW_FEATURE
            || Attr::readUlong(a, CKA_HW_FEATURE_TYPE) != raw(HwFeatureType::vendorPinPolicy))
            continue;
        PinPolicy policy;
        // A missing attribute becomes the value that switches its rule off: no PIN is shorter than
        // 0, and a history depth of 0 compares with no PIN at all.
        policy.minLength = Attr::readByte(a, raw(AttributeType::vendorPinPolicyMinLength)).value_or(0);
        policy.historyDepth = Attr::readByte(a, raw(AttributeType::vendorPinPolicyHistoryDepth)).value_or(0);
        policy.digitRequired = Attr::readBool(a, raw(AttributeType::vendorPinPolicyDigitRequired)).value_or(false);
        policy.uppercaseRequired =
            Attr::readBool(a, raw(AttributeType::vendorPinPolicyUppercaseRequired)).value_or(false);
        policy.lowercaseRequired =
            Attr::readBool(a, raw(AttributeType::vendorPinPolicyLowercaseRequired)).value_or(false);
        policy.specialCharRequired =
            Attr::readBool(a, raw(AttributeType::vendorPinPolicySpecCharRequired)).value_or(false);
        policy.differentCharsRequired =
            Attr::readBool(a, raw(AttributeType::vendorPinPolicyDiffCharsRequired)).value_or(false);
        return policy;
    }
    return std::nullopt;
}

} // namespace TestToken
