// How EC keys appear in attributes: CKA_EC_PARAMS is the DER of the curve's
// object identifier, CKA_EC_POINT the DER OCTET STRING around the point.
#pragma once

#include <string>

#include "testtoken/state/Attributes.h"

namespace TestToken {

// OpenSSL's group name of the curve, or empty for anything but a known OID.
std::string curveNameOf(const Bytes& ecParams);
Bytes ecParamsOf(const std::string& curveName);

Bytes wrapEcPoint(const Bytes& point);
// The point inside, or empty when the bytes are not one OCTET STRING.
Bytes unwrapEcPoint(const Bytes& ecPoint);

} // namespace TestToken
