// The mechanisms the module knows, in one table: what C_GetMechanismList and
// C_GetMechanismInfo answer and what key generation, signing, derivation and
// digests dispatch on. A key family adds its rows here and its code beside
// KeyGeneration and the signature operations.
#pragma once

#include <optional>
#include <vector>

#include "pkcs11/Cryptoki.h"

#include "testtoken/state/TokenState.h"

namespace TestToken {

enum class MechanismRole { keyPairGeneration, signature, derivation, digest };

enum class SignatureScheme {
    none,       // not a signature mechanism
    rsaPkcs1,   // PKCS #1 v1.5 padding of a DigestInfo (or of a digest it makes)
    rsaRaw,     // no padding at all
    rsaPss,     // PSS; the mechanism parameter gives hash, MGF and salt
    ecdsa,      // ECDSA over a digest; r || s
    gost,       // GOST R 34.10-2012 over a digest; s || r
};

struct MechanismTraits {
    CK_MECHANISM_TYPE type;
    MechanismRole role;
    CK_KEY_TYPE keyType;
    SignatureScheme scheme;
    // Digest the mechanism computes over the data before signing, or the
    // digest of a digest mechanism: an OpenSSL name, or "gost94",
    // "streebog256", "streebog512" for the GOST digests; null when the caller
    // passes what is signed.
    const char* digest;
    CK_MECHANISM_INFO info;
};

const std::vector<MechanismTraits>& knownMechanisms();
// The GOST R 34.10 key types: CKK_GOSTR3410 (256-bit keys) and the vendor's
// 512-bit type.
bool isGostKeyType(CK_KEY_TYPE type);
const MechanismTraits* findMechanism(CK_MECHANISM_TYPE type);

// The mechanisms the token lists: its own list, else every known one.
std::vector<CK_MECHANISM_TYPE> tokenMechanisms(const TokenState& token);
bool tokenHasMechanism(const TokenState& token, CK_MECHANISM_TYPE type);

// The OpenSSL digest name of a PKCS #11 digest mechanism (CKM_SHA256 ...).
const char* digestName(CK_MECHANISM_TYPE digestMechanism);
// The OpenSSL digest name of a CKG_MGF1_* value.
const char* mgfDigestName(CK_RSA_PKCS_MGF_TYPE mgf);

} // namespace TestToken
