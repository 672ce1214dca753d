/*
 * Signs and verifies in one step over the data the base class has gathered. The constructor
 * settles the mechanism parameter; sign and verify then both take their input from signedInput and
 * a fresh OpenSSL context from makeContext, so the two directions cannot drift apart in hashing or
 * padding. Hashing is done here, so OpenSSL is handed a finished digest or the caller's own bytes.
 * ECDSA signatures are converted between the raw form callers see and the DER form OpenSSL uses.
 */
#include "testtoken/module/PkeySignature.h"

#include <cstring>

#include <openssl/rsa.h>

#include "testtoken/module/Failure.h"

namespace TestToken {

using KestrixTest::Bignum;
using KestrixTest::EcdsaSig;

namespace {

const EVP_MD* digestByName(const char* name)
{
    const EVP_MD* md = name ? EVP_get_digestbyname(name) : nullptr;
    require(md != nullptr, CKR_MECHANISM_PARAM_INVALID);
    return md;
}

Bytes digest(const char* name, const Bytes& data)
{
    // Sized for the longest digest, then cut to the real length: 32 bytes for SHA-256.
    Bytes output(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), output.data(), &length, digestByName(name), nullptr) != 1)
        fail(CKR_FUNCTION_FAILED);
    output.resize(length);
    return output;
}

Bytes leftPadded(const Bytes& data, std::size_t length)
{
    // data must not be longer than length, or the subtraction wraps round; signedInput checks this
    // first.
    Bytes padded(length - data.size(), 0);
    padded.insert(padded.end(), data.begin(), data.end());
    return padded;
}

// ECDSA signatures travel as r || s, each as long as the curve order.
Bytes rawFromDer(const Bytes& der, std::size_t half)
{
    // d2i_ECDSA_SIG advances the pointer it is given, so it gets a copy.
    const unsigned char* in = der.data();
    EcdsaSig signature(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(der.size())));
    require(signature != nullptr, CKR_FUNCTION_FAILED);
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s still belong to the signature and must not be freed here.
    ECDSA_SIG_get0(signature.get(), &r, &s);
    Bytes raw(2 * half);
    // Pads on the left to a fixed width: with a half of 32, a 31-byte r gets one leading zero byte
    // and s still starts at byte 32.
    if (BN_bn2binpad(r, raw.data(), static_cast<int>(half)) < 0
        || BN_bn2binpad(s, raw.data() + half, static_cast<int>(half)) < 0)
        fail(CKR_FUNCTION_FAILED);
    return raw;
}

Bytes derFromRaw(const Bytes& raw)
{
    // Both numbers are taken as equally long, so raw must have an even length; verify has compared
    // it with twice the order length before.
    const int half = static_cast<int>(raw.size() / 2);
    Bignum r(BN_bin2bn(raw.data(), half, nullptr));
    Bignum s(BN_bin2bn(raw.data() + half, half, nullptr));
    EcdsaSig signature(ECDSA_SIG_new());
    if (!r || !s || !signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1)
        fail(CKR_HOST_MEMORY);
    // A successful ECDSA_SIG_set0 has taken over both numbers; without the release they would be
    // freed twice.
    r.release();
    s.release();
    // With a null pointer i2d_ECDSA_SIG allocates the buffer itself, so it is copied and then
    // freed with OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature.get(), &der);
    require(length > 0, CKR_FUNCTION_FAILED);
    Bytes bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

} // namespace

PkeySignature::PkeySignature(const MechanismTraits& mechanism, const CK_MECHANISM& given, Pkey key, Purpose purpose)
    : SignatureOperation(purpose), mechanism_(mechanism), key_(std::move(key))
{
    if (mechanism_.scheme == SignatureScheme::rsaPss) {
        require(given.pParameter != nullptr && given.ulParameterLen == sizeof pss_, CKR_MECHANISM_PARAM_INVALID);
        // Copied because sign and verify need the parameter after the caller's memory may be gone.
        std::memcpy(&pss_, given.pParameter, sizeof pss_);
        const char* hash = digestName(pss_.hashAlg);
        require(hash && mgfDigestName(pss_.mgf), CKR_MECHANISM_PARAM_INVALID);
        // A mechanism that fixes its digest accepts only a parameter naming the same one; without
        // a fixed digest the parameter alone decides.
        require(!mechanism_.digest || std::strcmp(hash, mechanism_.digest) == 0, CKR_MECHANISM_PARAM_INVALID);
    } else {
        require(given.ulParameterLen == 0, CKR_MECHANISM_PARAM_INVALID);
    }
}

std::size_t PkeySignature::curveOrderLength() const
{
    // Rounds bits up to whole bytes: 521 bits give 66, so such a signature is 132 bytes long.
    return static_cast<std::size_t>(EVP_PKEY_get_bits(key_.get()) + 7) / 8;
}

CK_ULONG PkeySignature::signatureLength() const
{
    if (mechanism_.scheme == SignatureScheme::ecdsa)
        return 2 * curveOrderLength();
    return static_cast<CK_ULONG>(EVP_PKEY_get_size(key_.get()));
}

Bytes PkeySignature::signedInput() const
{
    const std::size_t modulusLength = signatureLength();
    switch (mechanism_.scheme) {
    case SignatureScheme::rsaPkcs1:
        if (mechanism_.digest)
            return digest(mechanism_.digest, data());
        // PKCS #1 v1.5 padding takes at least 11 bytes: a 256-byte modulus leaves room for 245.
        require(data().size() + 11 <= modulusLength, CKR_DATA_LEN_RANGE);
        return data();
    case SignatureScheme::rsaRaw:
        require(data().size() <= modulusLength, CKR_DATA_LEN_RANGE);
        // Without padding OpenSSL wants input exactly as long as the modulus.
        return leftPadded(data(), modulusLength);
    case SignatureScheme::rsaPss: {
        if (mechanism_.digest)
            return digest(mechanism_.digest, data());
        // Here the caller has already hashed, so the data must be exactly one digest long, 32
        // bytes for SHA-256.
        require(data().size() == static_cast<std::size_t>(EVP_MD_get_size(digestByName(digestName(pss_.hashAlg)))),
                CKR_DATA_LEN_RANGE);
        return data();
    }
    case SignatureScheme::ecdsa:
        return mechanism_.digest ? digest(mechanism_.digest, data()) : data();
    case SignatureScheme::gost:
    case SignatureScheme::none: break;
    }
    fail(CKR_MECHANISM_INVALID);
}

PkeyCtx PkeySignature::makeContext() const
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    require(ctx != nullptr, CKR_HOST_MEMORY);
    const int ready = purpose() == Purpose::sign ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_init(ctx.get());
    require(ready == 1, CKR_FUNCTION_FAILED);
    bool configured = true;
    switch (mechanism_.scheme) {
    case SignatureScheme::rsaPkcs1:
        // Setting the digest makes OpenSSL wrap the hash in a DigestInfo; without one the caller's
        // bytes are padded as they are.
        configured = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1
            && (!mechanism_.digest || EVP_PKEY_CTX_set_signature_md(ctx.get(), digestByName(mechanism_.digest)) == 1);
        break;
    case SignatureScheme::rsaRaw:
        configured = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1;
        break;
    case SignatureScheme::rsaPss:
        // The padding comes first because OpenSSL accepts the PSS settings after it only in PSS
        // mode.
        configured = EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) == 1
            && EVP_PKEY_CTX_set_signature_md(ctx.get(), digestByName(digestName(pss_.hashAlg))) == 1
            && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), digestByName(mgfDigestName(pss_.mgf))) == 1
            && EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), static_cast<int>(pss_.sLen)) == 1;
        break;
    case SignatureScheme::ecdsa:
    case SignatureScheme::gost:
    case SignatureScheme::none: break;
    }
    require(configured, CKR_MECHANISM_PARAM_INVALID);
    return ctx;
}

Bytes PkeySignature::sign() const
{
    const Bytes input = signedInput();
    const PkeyCtx ctx = makeContext();
    size_t length = 0;
    // The call without a buffer only reports the largest possible length; a DER signature may turn
    // out shorter, so the result is resized below.
    if (EVP_PKEY_sign(ctx.get(), nullptr, &length, input.data(), input.size()) != 1)
        fail(CKR_FUNCTION_FAILED);
    Bytes signature(length);
    if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, input.data(), input.size()) != 1)
        fail(CKR_DATA_INVALID);
    signature.resize(length);
    if (mechanism_.scheme == SignatureScheme::ecdsa)
        return rawFromDer(signature, curveOrderLength());
    return signature;
}

void PkeySignature::verify(const Bytes& signature) const
{
    require(signature.size() == signatureLength(), CKR_SIGNATURE_LEN_RANGE);
    const Bytes input = signedInput();
    const PkeyCtx ctx = makeContext();
    const Bytes checked = mechanism_.scheme == SignatureScheme::ecdsa ? derFromRaw(signature) : signature;
    // Any result but 1 counts as an invalid signature, including OpenSSL's negative error codes.
    if (EVP_PKEY_verify(ctx.get(), checked.data(), checked.size(), input.data(), input.size()) != 1)
        fail(CKR_SIGNATURE_INVALID);
}

} // namespace TestToken
