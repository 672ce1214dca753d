#include "testtoken/module/PinPolicy.h"

#include "testtoken/VendorAbi.h"

namespace TestToken {

using namespace VendorAbi;

std::optional<PinPolicy> pinPolicyOf(const TokenState& token)
{
    for (const StoredObject& object : token.objects) {
        const auto& a = object.attributes;
        if (Attr::readUlong(a, CKA_CLASS) != CKO_HW_FEATURE
            || Attr::readUlong(a, CKA_HW_FEATURE_TYPE) != vendorPinPolicy)
            continue;
        PinPolicy policy;
        policy.minLength = Attr::readByte(a, vendorPinPolicyMinLength).value_or(0);
        policy.historyDepth = Attr::readByte(a, vendorPinPolicyHistoryDepth).value_or(0);
        policy.digitRequired = Attr::readBool(a, vendorPinPolicyDigitRequired).value_or(false);
        policy.uppercaseRequired = Attr::readBool(a, vendorPinPolicyUppercaseRequired).value_or(false);
        policy.lowercaseRequired = Attr::readBool(a, vendorPinPolicyLowercaseRequired).value_or(false);
        policy.specialCharRequired = Attr::readBool(a, vendorPinPolicySpecCharRequired).value_or(false);
        policy.differentCharsRequired = Attr::readBool(a, vendorPinPolicyDiffCharsRequired).value_or(false);
        return policy;
    }
    return std::nullopt;
}

} // namespace TestToken
