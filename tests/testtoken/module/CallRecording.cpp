/*
 * Copies what a mechanism carries into a log entry on the slot's token. The raw parameter bytes
 * are taken as they are; where the parameter is a known struct of pointers, the buffers it points
 * to are copied as well, since the raw bytes would hold only their addresses.
 */
#include "testtoken/module/CallRecording.h"

#include <cstring>

#include "testtoken/VendorAbi.h"

namespace TestToken {

namespace {

Bytes bytesAt(const CK_BYTE* data, CK_ULONG length)
{
    return data ? Bytes(data, data + length) : Bytes{};
}

// The byte strings the structured parameters point to, in field order.
std::vector<Bytes> pointedData(const CK_MECHANISM& mechanism)
{
    if (!mechanism.pParameter)
        return {};
    // The exact length is required before the struct is read. Any other length yields no pointed
    // data, while the raw bytes are still recorded.
    if (mechanism.mechanism == CKM_GOSTR3410_DERIVE
        && mechanism.ulParameterLen == sizeof(VendorAbi::GostR3410DeriveParams)) {
        VendorAbi::GostR3410DeriveParams params;
        std::memcpy(&params, mechanism.pParameter, sizeof params);
        return {bytesAt(params.pPublicData, params.ulPublicDataLen), bytesAt(params.pUKM, params.ulUKMLen)};
    }
    // Both mechanisms share one struct, so the shared data comes first and the public key second,
    // the reverse of the branch above.
    if ((mechanism.mechanism == VendorAbi::kMechGostKeg || mechanism.mechanism == CKM_ECDH1_DERIVE)
        && mechanism.ulParameterLen == sizeof(CK_ECDH1_DERIVE_PARAMS)) {
        CK_ECDH1_DERIVE_PARAMS params;
        std::memcpy(&params, mechanism.pParameter, sizeof params);
        return {bytesAt(params.pSharedData, params.ulSharedDataLen),
                bytesAt(params.pPublicData, params.ulPublicDataLen)};
    }
    return {};
}

} // namespace

void recordCall(Slot& slot, const char* function, const CK_MECHANISM& mechanism)
{
    RecordedCall call;
    call.function = function;
    call.mechanism = mechanism.mechanism;
    call.parameter = bytesAt(static_cast<const CK_BYTE*>(mechanism.pParameter), mechanism.ulParameterLen);
    call.pointedData = pointedData(mechanism);
    slot.token->recordCall(call);
}

} // namespace TestToken
