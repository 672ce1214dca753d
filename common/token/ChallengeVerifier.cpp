/*
 * Checks that a private key used through a PKCS#11 session matches a certificate. challengeForm
 * picks the mechanism and digest for the key type, and the constructor parses the certificate and
 * refuses one outside its validity period. run then draws random bytes, has them signed through
 * the session and verifies the result with the certificate's public key. A signature that does not
 * verify gives false, while failures in the steps before that are thrown.
 */
#include "token/ChallengeVerifier.h"

#include <openssl/rand.h>
#include <openssl/x509.h>

#include "core/Format.h"
#include "pkcs11/ModuleAnswers.h"
#include "token/Certificate.h"
#include "token/CertificateValidity.h"
#include "token/TokenExceptions.h"

namespace Kestrix::details {

namespace {

using vondrel::pkcs11::KeyType;

// The vendor's GOST R 34.10-2012 signatures over a GOST R 34.11-2012 hash
// that the token computes itself.
constexpr CK_MECHANISM_TYPE kGost256SignWithDigest = 0xD4321008UL;
constexpr CK_MECHANISM_TYPE kGost512SignWithDigest = 0xD4321009UL;

[[noreturn]] void throwUnsupported(const char* name)
{
    throw logonContentError(format("Unsupported key type: %1%", name));
}

} // namespace

// The mechanism signs and the digest verifies, so the two must describe the same signature: an RSA
// key gets CKM_SHA256_RSA_PKCS together with EVP_sha256.
ChallengeForm challengeForm(const std::optional<KeyType>& keyType)
{
    if (!keyType) {
        throwUnsupported("unknown");
    }
    switch (*keyType) {
    case KeyType::rsa: return {CKM_SHA256_RSA_PKCS, EVP_sha256};
    case KeyType::gostr3410: return {kGost256SignWithDigest, nullptr};
    case KeyType::gostr3410_512: return {kGost512SignWithDigest, nullptr};
    case KeyType::ec: throwUnsupported("ec");
    case KeyType::gost28147: throwUnsupported("gost28147");
    }
    // Reached by a value that matches none of the listed enumerators.
    throwUnsupported("unknown");
}

ChallengeVerifier::ChallengeVerifier(const ChallengeForm& form, const std::string& certificatePem,
                                     const vondrel::pkcs11::Object& key, vondrel::pkcs11::Session& session)
    : form_(form), certificate_(pemToX509(certificatePem)), key_(key), session_(session)
{
    checkCertificateValidity(certificate_.get());
}

bool ChallengeVerifier::run()
{
    // A guessable challenge would let a signature seen earlier answer a
    // later check, so it comes from the crypto library's generator.
    std::vector<unsigned char> challenge(kChallengeLength);
    if (RAND_bytes(challenge.data(), static_cast<int>(challenge.size())) != 1) {
        throw OpensslError("Couldn't draw a random challenge");
    }
    const std::vector<unsigned char> signature = sign(challenge);
    return verify(challenge, signature);
}

std::vector<unsigned char> ChallengeVerifier::sign(std::vector<unsigned char>& challenge)
{
    const vondrel::pkcs11::FunctionLists& functions = session_.getFunctionLists();
    CK_MECHANISM mechanism{form_.mechanism, nullptr, 0};
    // One signInit covers both sign calls: the call without a buffer only asks for the length and
    // leaves the operation active, and the call with a buffer completes it.
    functions.signInit(session_.getHandle(), &mechanism, key_.getHandle());
    CK_ULONG length = 0;
    functions.sign(session_.getHandle(), challenge.data(), challenge.size(), nullptr, &length);
    // The length comes from the module, so it is bounded before that much memory is allocated.
    vondrel::pkcs11::requireWithin(length, vondrel::pkcs11::kMaxValueLength);
    std::vector<unsigned char> signature(length, 0);
    CK_ULONG written = length;
    functions.sign(session_.getHandle(), challenge.data(), challenge.size(), signature.data(), &written);
    return signature;
}

bool ChallengeVerifier::verify(const std::vector<unsigned char>& challenge,
                               const std::vector<unsigned char>& signature) const
{
    // Borrowed from the certificate, so it must not be freed here.
    EVP_PKEY* publicKey = X509_get0_pubkey(certificate_.get());
    const EvpMdCtxOwner context(EVP_MD_CTX_new());
    // A null digest leaves the choice to OpenSSL, which takes the key's default.
    const EVP_MD* digest = form_.digest != nullptr ? form_.digest() : nullptr;
    if (publicKey == nullptr || context == nullptr ||
        EVP_DigestVerifyInit(context.get(), nullptr, digest, nullptr, publicKey) != 1) {
        throw DigestVerifyError("EVP_DigestVerifyInit failed");
    }
    // A mismatch gives 0 and other errors may give a negative value; comparing with 1 turns both
    // into false.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), challenge.data(), challenge.size()) ==
           1;
}

} // namespace Kestrix::details
