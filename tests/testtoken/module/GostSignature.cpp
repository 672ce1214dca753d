/*
 * Signs and verifies with a GOST key whose curve and bytes are settled in the constructor. Later
 * calls therefore work on the stored copy and the gathered data, without going back to the key
 * object. Signing and verifying both obtain their input from signedDigest(), so they agree on what
 * is hashed.
 */
#include "testtoken/module/GostSignature.h"

#include <cstring>

#include <openssl/crypto.h>

#include "testtoken/VendorAbi.h"
#include "testtoken/gost/GostCrypto.h"
#include "testtoken/module/Failure.h"

namespace TestToken {

int gostCurveOf(const AttributeValues& key)
{
    const Bytes* params = Attr::find(key, CKA_GOSTR3410_PARAMS);
    const int curve = params ? Gost::curveOf(*params) : 0;
    require(curve != 0, CKR_KEY_TYPE_INCONSISTENT);
    const auto type = Attr::readUlong(key, CKA_KEY_TYPE);
    // Any other or missing key type gives 0, so the length comparison below rejects it.
    const std::size_t expected = type == CKK_GOSTR3410 ? 32 : type == VendorAbi::kKeyTypeGostR3410_512 ? 64 : 0;
    require(Gost::coordinateLength(curve) == expected, CKR_KEY_TYPE_INCONSISTENT);
    return curve;
}

GostSignature::GostSignature(const MechanismTraits& mechanism, const CK_MECHANISM& given, const StoredObject& key,
                             Purpose purpose)
    : SignatureOperation(purpose), mechanism_(mechanism), curve_(gostCurveOf(key.attributes))
{
    require(given.ulParameterLen == 0, CKR_MECHANISM_PARAM_INVALID);
    if (purpose == Purpose::sign) {
        key_ = key.privateKey;
    } else {
        const Bytes* value = Attr::find(key.attributes, CKA_VALUE);
        require(value != nullptr, CKR_KEY_TYPE_INCONSISTENT);
        key_ = *value;
    }
    // On a curve with 32-byte coordinates a private key must be 32 bytes and a public key 64, as
    // it holds both x and y.
    require(key_.size() == (purpose == Purpose::sign ? 1 : 2) * Gost::coordinateLength(curve_),
            CKR_KEY_TYPE_INCONSISTENT);
}

GostSignature::~GostSignature()
{
    // OPENSSL_cleanse is used because a plain fill just before the memory is freed could be
    // optimised away.
    OPENSSL_cleanse(key_.data(), key_.size());
}

CK_ULONG GostSignature::signatureLength() const
{
    return static_cast<CK_ULONG>(2 * Gost::coordinateLength(curve_));
}

Bytes GostSignature::signedDigest() const
{
    if (!mechanism_.digest) {
        // Without a digest in the mechanism the data is itself the digest, so it must be exactly
        // one coordinate long.
        require(data().size() == Gost::coordinateLength(curve_), CKR_DATA_LEN_RANGE);
        return data();
    }
    const bool wide = std::strcmp(mechanism_.digest, "streebog512") == 0;
    return Gost::digest(wide ? Gost::Digest::streebog512 : Gost::Digest::streebog256, data());
}

Bytes GostSignature::sign() const
{
    return Gost::sign(curve_, key_, signedDigest());
}

void GostSignature::verify(const Bytes& signature) const
{
    // Tested first so that a wrong length gets its own result and not CKR_SIGNATURE_INVALID.
    require(signature.size() == signatureLength(), CKR_SIGNATURE_LEN_RANGE);
    if (!Gost::verify(curve_, key_, signedDigest(), signature))
        fail(CKR_SIGNATURE_INVALID);
}

} // namespace TestToken
