// GOST R 34.10-2012 keys, signatures, VKO and KEG, and the GOST digests, as
// the test token computes them with the project's GOST primitives library.
// Keys and points are little-endian byte strings as PKCS #11 GOST objects
// keep them: a private key of L bytes, a public key x || y of 2L bytes.
// Failures throw Failure with the CK_RV a token would give.
#pragma once

#include "testtoken/state/Attributes.h"

namespace TestToken::Gost {

// The primitives library's curve of a parameter-set OID (DER, compared
// whole), or 0 for an unknown set.
int curveOf(const Bytes& paramSetDer);
// L: 32 or 64.
std::size_t coordinateLength(int curve);

struct KeyPair {
    Bytes privateKey;
    Bytes publicKey;
};
KeyPair generate(int curve);
// Throws Failure(CKR_ATTRIBUTE_VALUE_INVALID) for a value out of range.
Bytes publicKeyOf(int curve, const Bytes& privateKey);

// Over an L-byte digest as the digest function wrote it. The signature is
// s || r, each big-endian: the form certificates and the crypto library carry.
Bytes sign(int curve, const Bytes& privateKey, const Bytes& digest);
bool verify(int curve, const Bytes& publicKey, const Bytes& digest, const Bytes& signature);

enum class Digest { gostR3411_94, streebog256, streebog512 };
Bytes digest(Digest type, const Bytes& data);

// VKO of RFC 4357 / RFC 7836: the digest of the shared point; the UKM as
// given (little-endian). Throws Failure(CKR_MECHANISM_PARAM_INVALID) for a
// peer key or UKM the curve does not take.
Bytes vko(Digest type, int curve, const Bytes& privateKey, const Bytes& peerPublicKey, const Bytes& ukm);
// KEG of R 1323565.1.020-2018, 64 bytes: VKO over the first 16 UKM bytes
// reversed; for 256-bit keys KDF_TREE_GOSTR3411_2012_256 of that result with
// "kdf tree" || 00 || UKM bytes 16 to 23. The UKM holds at least 24 bytes
// (256-bit keys) or 16 (512-bit keys).
Bytes keg(int curve, const Bytes& privateKey, const Bytes& peerPublicKey, const Bytes& ukm);

} // namespace TestToken::Gost
