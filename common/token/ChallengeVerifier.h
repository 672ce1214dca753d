// One signature challenge: the token signs fresh random bytes with the
// private key, and the certificate's public key checks the signature in
// software.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pkcs11/AttributeType.h"
#include "pkcs11/Cryptoki.h"
#include "pkcs11/Object.h"
#include "pkcs11/Session.h"
#include "token/OpensslOwners.h"

namespace Kestrix::details {

// How a key of a type answers: the token's signing mechanism (without a
// parameter), and the digest of the check in software, null for the key's
// own default (GOST R 34.11-2012 of the key's size).
struct ChallengeForm {
    CK_MECHANISM_TYPE mechanism;
    const EVP_MD* (*digest)();
};

// The form for RSA and the two GOST R 34.10-2012 key types; any other type,
// or none, is BadTokenContent "Unsupported key type: ..." with its name.
ChallengeForm challengeForm(const std::optional<vondrel::pkcs11::KeyType>& keyType);

class ChallengeVerifier {
public:
    static constexpr std::size_t kChallengeLength = 256;

    // Refuses a certificate that is unreadable or not valid now, before the
    // token signs anything. The session and the key must outlive the
    // verifier, the user logged in.
    ChallengeVerifier(const ChallengeForm& form, const std::string& certificatePem,
                      const vondrel::pkcs11::Object& key, vondrel::pkcs11::Session& session);

    // True only when the token's signature of a freshly drawn challenge
    // verifies; a signature that does not is false.
    bool run();

private:
    std::vector<unsigned char> sign(std::vector<unsigned char>& challenge);
    bool verify(const std::vector<unsigned char>& challenge, const std::vector<unsigned char>& signature) const;

    ChallengeForm form_;
    X509Owner certificate_;
    vondrel::pkcs11::Object key_;
    vondrel::pkcs11::Session& session_;
};

} // namespace Kestrix::details
