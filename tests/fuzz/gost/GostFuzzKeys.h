// The fixed keys of the GOST fuzz targets: key pairs as PEM texts, the
// symmetric keys, and what the signatures are made over.
#pragma once

namespace gostfuzz {

struct FixedKeyText {
    const char* name;
    const char* keyPem;
    const char* certificatePem;
};

// GOST R 34.10-2012 256 (paramSetA), 512 (paramSetA), GOST R 34.10-2001
// (CryptoPro-A).
extern const FixedKeyText kFixedKeyTexts[3];

// MGM's key; the RFC 4357 key-encryption key, which is also KImp15's
// encryption key; KImp15's MAC key.
extern const unsigned char kMgmKey[32];
extern const unsigned char kKek[32];
extern const unsigned char kKexp15MacKey[32];

// Signatures are over the first 32 or 64 bytes of the digest (as long as
// half the signature), or over the message with the key's digest.
extern const unsigned char kSignedDigest[64];
extern const char kSignedMessage[];

} // namespace gostfuzz
