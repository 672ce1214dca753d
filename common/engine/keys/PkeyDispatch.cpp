/*
 * Routes public-key operations from an EVP context to the key object behind its key. Sign and
 * decrypt choose by the key's base type, and RSA keys, and EC keys when signing, fall back to the
 * stored library functions when they carry no object. Verify, derive and encrypt serve GOST
 * objects only and have no fallback. The store functions must run before a fallback is needed,
 * since a null pointer makes it return 0. Digest and padding settings are read from the context
 * and turned into mechanism parameters for RSA objects.
 */
#include "keys/PkeyDispatch.h"

#include "keys/EcdsaKeyObject.h"
#include "gostkeys/GostEcKey.h"
#include "gostkeys/GostSignCtx.h"
#include "keys/KeyBinding.h"
#include "base/OsslPtr.h"
#include "keys/RsaKeyObject.h"
#include "base/XtengErrors.h"

#include <openssl/ecdsa.h>
#include <openssl/rsa.h>

namespace vdengine {

namespace {

PkeySignFunction libraryRsaSign = nullptr;
PkeyDecryptFunction libraryRsaDecrypt = nullptr;
PkeySignFunction libraryEcSign = nullptr;

// The largest signature of the key, or -1 (reason raised where one is due).
long signatureSize(const EVP_PKEY* pkey)
{
    switch (EVP_PKEY_get_base_id(pkey)) {
    case EVP_PKEY_RSA: {
        const RSA* rsa = vd_eng_pkey_rsa(pkey);
        return rsa != nullptr ? RSA_size(rsa) : -1;
    }
    case EVP_PKEY_EC: {
        const EC_KEY* key = vd_eng_pkey_ec_key(pkey);
        // This is the largest DER length; signEc later reports the actual one, which may be
        // shorter.
        return key != nullptr ? ECDSA_size(key) : -1;
    }
    case NID_id_GostR3410_2001:
    case NID_id_GostR3410_2012_256:
        // A GOST signature is two numbers of the key's size: 2 × 32 bytes here and 2 × 64 for the
        // 512-bit keys.
        return 64;
    case NID_id_GostR3410_2012_512:
        return 128;
    default:
        XTENG_RAISE(xteng::wrong_key);
        return -1;
    }
}

// The PSS salt length OpenSSL's special values stand for.
long pssSaltLength(int saltLength, const RSA* rsa, int digestSize)
{
    if (saltLength == RSA_PSS_SALTLEN_DIGEST)
        return digestSize;
    if (saltLength == RSA_PSS_SALTLEN_AUTO || saltLength == RSA_PSS_SALTLEN_MAX) {
        // The encoded block holds the digest, the salt and two fixed bytes. A 2048-bit key with
        // SHA-256 gives 256 - 32 - 2 = 222. The result is negative when the modulus is too small
        // for the digest, and signRsa rejects that.
        long maximum = static_cast<long>(RSA_size(rsa)) - digestSize - 2;
        // The encoded block is one bit shorter than the modulus. With 2049 bits RSA_size is 257
        // but the block has only 256 bytes, so the maximum is again 222.
        if ((RSA_bits(rsa) & 7) == 1)
            --maximum;
        return maximum;
    }
    // Other negative values pass through unchanged and fail the salt check in signRsa.
    return saltLength;
}

int signRsa(EVP_PKEY_CTX* ctx, RsaKeyObject& object, unsigned char* signature, size_t* signatureLength,
            const unsigned char* tbs, size_t tbsLength)
{
    RSA* rsa = object.rsa();
    int padding = 0;
    if (EVP_PKEY_CTX_get_rsa_padding(ctx, &padding) <= 0)
        return 0;
    if (padding != RSA_PKCS1_PADDING && padding != RSA_NO_PADDING && padding != RSA_PKCS1_PSS_PADDING) {
        XTENG_RAISE(ERR_R_UNSUPPORTED);
        return 0;
    }
    const EVP_MD* md = nullptr;
    if (EVP_PKEY_CTX_get_signature_md(ctx, &md) <= 0)
        md = nullptr;
    // Without a digest, or with no padding, the input goes to the object as it stands. Only the
    // padding number goes with it, even for PSS.
    if (md == nullptr || padding == RSA_NO_PADDING)
        return object.sign(tbs, tbsLength, signature, signatureLength, PaddingRecord{padding, nullptr, nullptr});

    const int digestSize = EVP_MD_get_size(md);
    // With a digest set, the input must be a finished hash of exactly that size, such as 32 bytes
    // for SHA-256.
    if (digestSize < 0 || tbsLength != static_cast<size_t>(digestSize)) {
        XTENG_RAISE(xteng::wrong_digest_len);
        return 0;
    }
    // RSA_sign adds the digest's identifier and works through the key's own RSA method, so
    // object.sign is not called directly here. It reports an unsigned int, hence the local length.
    if (padding == RSA_PKCS1_PADDING) {
        unsigned int length = 0;
        if (RSA_sign(EVP_MD_get_type(md), tbs, static_cast<unsigned int>(tbsLength), signature, &length, rsa) <= 0)
            return 0;
        *signatureLength = length;
        return 1;
    }

    const EVP_MD* mgf1 = nullptr;
    int saltLength = 0;
    if (EVP_PKEY_CTX_get_rsa_mgf1_md(ctx, &mgf1) <= 0 || EVP_PKEY_CTX_get_rsa_pss_saltlen(ctx, &saltLength) <= 0)
        return 0;
    // Without a separate mask digest, MGF1 uses the signature digest.
    if (mgf1 == nullptr)
        mgf1 = md;
    const long salt = pssSaltLength(saltLength, rsa, digestSize);
    DigestMechanism hash{};
    DigestMechanism mask{};
    // The salt is checked before the cast below, because CK_ULONG is unsigned and a negative
    // length would become a huge one. Both digests must also have a known mechanism.
    if (salt < 0 || !vd_eng_digest_mechanism(EVP_MD_get_type(md), hash)
        || !vd_eng_digest_mechanism(EVP_MD_get_type(mgf1), mask))
        return 0;
    // The hash mechanism comes from the signature digest and the mask function from the MGF1
    // digest. The record only points at this local, so it must not be used after the call.
    const CK_RSA_PKCS_PSS_PARAMS pss{hash.hash, mask.mgf, static_cast<CK_ULONG>(salt)};
    return object.sign(tbs, tbsLength, signature, signatureLength, PaddingRecord{padding, nullptr, &pss});
}

// The object first uses the output buffer as its working space and returns the ECDSA_SIG
// separately. The DER form then overwrites the buffer from its start. It fits because
// vd_eng_pkey_sign has already required room for ECDSA_size bytes.
int signEc(EcdsaKeyObject& object, unsigned char* signature, size_t* signatureLength, const unsigned char* tbs,
           size_t tbsLength)
{
    ECDSA_SIG* made = nullptr;
    const int result = object.sign(tbs, tbsLength, signature, signatureLength, &made);
    EcdsaSigPtr ecdsa(made);
    if (result != 1 || ecdsa == nullptr)
        return 0;
    // i2d advances the pointer it is given, so a copy protects the start of the buffer.
    unsigned char* cursor = signature;
    const int length = i2d_ECDSA_SIG(ecdsa.get(), &cursor);
    if (length <= 0)
        return 0;
    *signatureLength = static_cast<size_t>(length);
    return 1;
}

} // namespace

void vd_eng_store_library_rsa(PkeySignFunction sign, PkeyDecryptFunction decrypt)
{
    libraryRsaSign = sign;
    libraryRsaDecrypt = decrypt;
}

void vd_eng_store_library_ec(PkeySignFunction sign)
{
    libraryEcSign = sign;
}

int vd_eng_pkey_sign(EVP_PKEY_CTX* ctx, unsigned char* signature, size_t* signatureLength, const unsigned char* tbs,
                     size_t tbsLength)
{
    if (signatureLength == nullptr)
        return 0;
    EVP_PKEY* pkey = EVP_PKEY_CTX_get0_pkey(ctx);
    if (pkey == nullptr) {
        XTENG_RAISE(xteng::wrong_context);
        return 0;
    }
    // The size comes first because both the length query and the buffer check need it. It also
    // stops unsupported key types before the dispatch below.
    const long size = signatureSize(pkey);
    if (size < 0)
        return 0;
    // A null buffer is a length query: the maximum is reported and nothing is signed.
    if (signature == nullptr) {
        *signatureLength = static_cast<size_t>(size);
        return 1;
    }
    // Room for the maximum is required even if the signature would turn out shorter: a 70-byte
    // buffer is refused for a P-256 key, whose maximum is 72.
    if (*signatureLength < static_cast<size_t>(size)) {
        XTENG_RAISE(xteng::buffer_too_small);
        return 0;
    }
    *signatureLength = static_cast<size_t>(size);

    // The length now holds the maximum and not the caller's larger capacity, and the signing
    // functions may lower it further.
    switch (EVP_PKEY_get_base_id(pkey)) {
    case EVP_PKEY_RSA: {
        RsaKeyObject* object = vd_eng_rsa_get_rsa(vd_eng_pkey_rsa(pkey));
        if (object == nullptr)
            return libraryRsaSign != nullptr ? libraryRsaSign(ctx, signature, signatureLength, tbs, tbsLength) : 0;
        return signRsa(ctx, *object, signature, signatureLength, tbs, tbsLength);
    }
    case EVP_PKEY_EC: {
        EC_KEY* key = vd_eng_pkey_ec_key(pkey);
        if (key == nullptr) {
            XTENG_RAISE(xteng::wrong_key);
            return 0;
        }
        // Only an EC key with no object goes to the library. One with an object of another family
        // fails below instead.
        if (vd_eng_ec_key_get_key_object(key) == nullptr)
            return libraryEcSign != nullptr ? libraryEcSign(ctx, signature, signatureLength, tbs, tbsLength) : 0;
        EcdsaKeyObject* object = vd_eng_ec_key_get_ecdsa(key);
        return object != nullptr ? signEc(*object, signature, signatureLength, tbs, tbsLength) : 0;
    }
    // Only GOST types get here, since signatureSize has refused the rest. Without a GOST object
    // they fail.
    default: {
        GostEcKey* object = vd_eng_ec_key_get_gost(vd_eng_pkey_ec_key(pkey));
        return object != nullptr ? object->sign(tbs, tbsLength, signature, signatureLength) : 0;
    }
    }
}

// Errors found here give -1, which keeps them apart from the 0 OpenSSL uses for a signature that
// does not match. Keys without a GOST object also get -1.
int vd_eng_pkey_verify(EVP_PKEY_CTX* ctx, const unsigned char* signature, size_t signatureLength,
                       const unsigned char* tbs, size_t tbsLength)
{
    EVP_PKEY* pkey = EVP_PKEY_CTX_get0_pkey(ctx);
    if (pkey == nullptr) {
        XTENG_RAISE(xteng::wrong_context);
        return -1;
    }
    GostEcKey* object = vd_eng_ec_key_get_gost(vd_eng_pkey_ec_key(pkey));
    if (object == nullptr)
        return -1;
    return object->verify(tbs, tbsLength, signature, signatureLength);
}

int vd_eng_pkey_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keyLength)
{
    // A missing key needs no check of its own: each lookup turns null into null, and the result is
    // 0.
    GostEcKey* object = vd_eng_ec_key_get_gost(vd_eng_pkey_ec_key(EVP_PKEY_CTX_get0_pkey(ctx)));
    return object != nullptr ? object->derive(ctx, key, keyLength) : 0;
}

int vd_eng_pkey_decrypt(EVP_PKEY_CTX* ctx, unsigned char* output, size_t* outputLength, const unsigned char* input,
                        size_t inputLength)
{
    EVP_PKEY* pkey = EVP_PKEY_CTX_get0_pkey(ctx);
    if (pkey == nullptr) {
        XTENG_RAISE(xteng::wrong_context);
        return 0;
    }
    switch (EVP_PKEY_get_base_id(pkey)) {
    case EVP_PKEY_RSA: {
        RsaKeyObject* object = vd_eng_rsa_get_rsa(vd_eng_pkey_rsa(pkey));
        // The fallback is taken before the padding is read, so the library function handles its
        // own settings.
        if (object == nullptr)
            return libraryRsaDecrypt != nullptr ? libraryRsaDecrypt(ctx, output, outputLength, input, inputLength)
                                                : 0;
        int padding = 0;
        if (EVP_PKEY_CTX_get_rsa_padding(ctx, &padding) <= 0)
            return 0;
        // Declared outside the OAEP branch because record keeps a pointer to it until decrypt is
        // called.
        CK_RSA_PKCS_OAEP_PARAMS oaep{};
        PaddingRecord record{padding, nullptr, nullptr};
        if (padding == RSA_PKCS1_OAEP_PADDING) {
            const EVP_MD* md = nullptr;
            const EVP_MD* mgf1 = nullptr;
            if (EVP_PKEY_CTX_get_rsa_oaep_md(ctx, &md) <= 0 || EVP_PKEY_CTX_get_rsa_mgf1_md(ctx, &mgf1) <= 0)
                return 0;
            // SHA-1 is the OAEP default, and the mask digest follows the main one: SHA-256 with no
            // MGF1 digest set uses SHA-256 for both.
            if (md == nullptr)
                md = EVP_sha1();
            if (mgf1 == nullptr)
                mgf1 = md;
            DigestMechanism hash{};
            DigestMechanism mask{};
            if (!vd_eng_digest_mechanism(EVP_MD_get_type(md), hash)
                || !vd_eng_digest_mechanism(EVP_MD_get_type(mgf1), mask))
                return 0;
            oaep = {hash.hash, mask.mgf, 0, nullptr, 0};
            record.oaep = &oaep;
        }
        return object->decrypt(output, outputLength, input, inputLength, record);
    }
    case NID_id_GostR3410_2001:
    case NID_id_GostR3410_2012_256:
    case NID_id_GostR3410_2012_512: {
        GostEcKey* object = vd_eng_ec_key_get_gost(vd_eng_pkey_ec_key(pkey));
        return object != nullptr ? object->decrypt(ctx, output, outputLength, input, inputLength) : 0;
    }
    default:
        XTENG_RAISE(xteng::wrong_key);
        return 0;
    }
}

int vd_eng_pkey_encrypt(EVP_PKEY_CTX* ctx, unsigned char* output, size_t* outputLength, const unsigned char* input,
                        size_t inputLength)
{
    if (ctx == nullptr || outputLength == nullptr || input == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    EVP_PKEY* sender = EVP_PKEY_CTX_get0_peerkey(ctx);
    // The holder lives until the function returns, so a sender key borrowed from it stays valid
    // during encrypt.
    EvpPkeyPtr ephemeral;
    if (sender == nullptr) {
        const GostSignCtxData* data = vd_eng_gost_sign_ctx_data(ctx);
        // With no peer key, a sender is made only for transport ciphers that work with an
        // ephemeral key; for others the call fails.
        if (data == nullptr || !vd_eng_gost_transport_makes_ephemeral(data->cipherNid))
            return -1;
        ephemeral.reset(EVP_PKEY_new());
        if (ephemeral == nullptr) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return -1;
        }
        // The new EVP key has no type yet. Copying the recipient's parameters gives it one, which
        // the EC key lookup below depends on, so this must come before generation.
        if (EVP_PKEY_copy_parameters(ephemeral.get(), EVP_PKEY_CTX_get0_pkey(ctx)) <= 0) {
            XTENG_RAISE(ERR_R_INTERNAL_ERROR);
            return -1;
        }
        if (!vd_eng_ec_key_generate(vd_eng_pkey_ec_key(ephemeral.get())))
            return -1;
        sender = ephemeral.get();
    }
    // The object is the sender's, not the recipient's; the recipient's key is still reachable
    // through ctx.
    GostEcKey* object = vd_eng_ec_key_get_gost(vd_eng_pkey_ec_key(sender));
    if (object == nullptr) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return -1;
    }
    return object->encrypt(ctx, output, outputLength, input, inputLength, sender);
}

} // namespace vdengine
