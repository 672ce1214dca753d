/*
 * Picks the key-encryption algorithm for a CMS recipient when encrypting, and readies the
 * recipient's contexts when decrypting. The entry point at the end sends the encrypting direction
 * to one helper and splits the decrypting one by recipient type. The transport helpers share the
 * cipher NID in the recipient's GostSignCtxData: encrypting turns it into an algorithm identifier
 * and decrypting turns the identifier back into it. Key agreement instead derives a key from the
 * originator's public key and the UKM, and starts the recipient's unwrap cipher with it.
 */
#include "gostkeys/GostCmsEnvelope.h"

#include "gostkeys/GostAsn1.h"
#include "base/GostErrors.h"
#include "gostkeys/GostKeyParams.h"
#include "gostkeys/GostSignCtx.h"
#include "base/OsslPtr.h"

#include <openssl/x509.h>

namespace vdengine {

namespace {

// Key agreement's IV sits in the UKM from here on.
constexpr int kUkmIvOffset = 24;

// GOST_KEY_PARAMS naming only the agreement of the key's size.
ASN1_STRING* agreementParams(const EVP_PKEY* pkey)
{
    OsslPtr<GOST_KEY_PARAMS, GOST_KEY_PARAMS_free> params(GOST_KEY_PARAMS_new());
    if (params == nullptr) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The new structure already holds an object in this field, so it is released before being
    // replaced. The object from OBJ_nid2obj belongs to OpenSSL's table, and freeing the structure
    // later leaves it alone.
    ASN1_OBJECT_free(params->key_params);
    params->key_params = OBJ_nid2obj(EVP_PKEY_get_base_id(pkey) == NID_id_GostR3410_2012_256
                                         ? NID_id_tc26_agreement_gost_3410_2012_256
                                         : NID_id_tc26_agreement_gost_3410_2012_512);
    // A null pointer makes i2d allocate the buffer itself. ASN1_STRING_set0 then hands that buffer
    // to the string, so it is freed here only when no string could be made.
    unsigned char* der = nullptr;
    const int length = i2d_GOST_KEY_PARAMS(params.get(), &der);
    ASN1_STRING* encoded = length > 0 ? ASN1_STRING_type_new(V_ASN1_SEQUENCE) : nullptr;
    if (encoded == nullptr) {
        OPENSSL_free(der);
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ASN1_STRING_set0(encoded, der, length);
    return encoded;
}

// Returns 1 on success, 0 when the context data or the transport algorithm can't be had, and -1
// when the parameters can't be built. Only key-transport recipients get through, since the ktri
// getter fails for other types.
int setEncryptionAlgorithm(EVP_PKEY* pkey, CMS_RecipientInfo* recipient)
{
    // A recipient added without key parameters has no context yet: it gets
    // the algorithm of a fresh context.
    const GostSignCtxData defaults;
    EVP_PKEY_CTX* ctx = CMS_RecipientInfo_get0_pkey_ctx(recipient);
    const GostSignCtxData* data = ctx != nullptr ? vd_eng_gost_sign_ctx_data(ctx) : &defaults;
    X509_ALGOR* algorithm = nullptr;
    if (data == nullptr || !CMS_RecipientInfo_ktri_get0_algs(recipient, nullptr, nullptr, &algorithm))
        return 0;
    int algorithmNid = EVP_PKEY_get_base_id(pkey);
    ASN1_STRING* params = nullptr;
    // The CTR ciphers are announced by their KExp15 wrap, not by the key type: NID_magma_ctr gives
    // NID_magma_kexp15, with parameters naming only the agreement. Any other cipher keeps the
    // key's own NID and full parameters. takeTransportCipher reverses this mapping, so the two
    // must change together.
    if (data->cipherNid == NID_magma_ctr || data->cipherNid == NID_kuznyechik_ctr) {
        algorithmNid = data->cipherNid == NID_magma_ctr ? NID_magma_kexp15 : NID_kuznyechik_kexp15;
        params = agreementParams(pkey);
    } else {
        params = vd_eng_encode_gost_algor_params(pkey);
    }
    if (params == nullptr)
        return -1;
    // The algorithm takes ownership of params, which must not be freed after this.
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(algorithmNid), V_ASN1_SEQUENCE, params);
    return 1;
}

// Stores the cipher implied by the recipient's algorithm in its context data; GostEcKey::derive
// reads the same field to choose its derivation. The algorithm's parameters are not looked at.
int takeTransportCipher(CMS_RecipientInfo* recipient)
{
    EVP_PKEY_CTX* ctx = CMS_RecipientInfo_get0_pkey_ctx(recipient);
    GostSignCtxData* data = ctx != nullptr ? vd_eng_gost_sign_ctx_data(ctx) : nullptr;
    if (data == nullptr) {
        GOST_RAISE(gosterr::no_context_data);
        return 0;
    }
    X509_ALGOR* algorithm = nullptr;
    if (!CMS_RecipientInfo_ktri_get0_algs(recipient, nullptr, nullptr, &algorithm) || algorithm == nullptr) {
        GOST_RAISE(gosterr::no_key_encryption_algorithm);
        return 0;
    }
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    // The plain key-type identifiers all mean GOST 28147-89, whatever the key size; only the
    // KExp15 ones select a CTR cipher.
    switch (OBJ_obj2nid(object)) {
    case NID_id_GostR3410_2001:
    case NID_id_GostR3410_94:
    case NID_id_GostR3410_2012_256:
    case NID_id_GostR3410_2012_512:
        data->cipherNid = NID_id_Gost28147_89;
        return 1;
    case NID_magma_kexp15:
        data->cipherNid = NID_magma_ctr;
        return 1;
    case NID_kuznyechik_kexp15:
        data->cipherNid = NID_kuznyechik_ctr;
        return 1;
    default:
        GOST_RAISE(gosterr::unsupported_recipient);
        return 0;
    }
}

// The originator's key of a key-agreement recipient as an EVP key.
EvpPkeyPtr originatorKey(CMS_RecipientInfo* recipient)
{
    X509_ALGOR* algorithm = nullptr;
    ASN1_BIT_STRING* bits = nullptr;
    // The algorithm and bits are filled only when the originator is given as a bare public key.
    // One named by issuer and serial number or by key identifier leaves them null and is refused.
    if (!CMS_RecipientInfo_kari_get0_orig_id(recipient, &algorithm, &bits, nullptr, nullptr, nullptr)
        || algorithm == nullptr || bits == nullptr) {
        GOST_RAISE(gosterr::no_originator_key);
        return nullptr;
    }
    const ASN1_OBJECT* object = nullptr;
    int parameterType = 0;
    const void* parameter = nullptr;
    X509_ALGOR_get0(&object, &parameterType, &parameter, algorithm);
    OsslPtr<X509_PUBKEY, X509_PUBKEY_free> publicKey(X509_PUBKEY_new());
    // X509_PUBKEY_set0_param takes ownership of what it gets, while the recipient still owns the
    // originals, so both parameters and key bytes are copied. Parameters that are not a SEQUENCE
    // stay null and are rejected below.
    ASN1_STRING* params =
        parameterType == V_ASN1_SEQUENCE ? ASN1_STRING_dup(static_cast<const ASN1_STRING*>(parameter)) : nullptr;
    const int length = ASN1_STRING_length(bits);
    auto* bytes = static_cast<unsigned char*>(OPENSSL_memdup(ASN1_STRING_get0_data(bits), static_cast<size_t>(length)));
    if (publicKey == nullptr || params == nullptr || (bytes == nullptr && length > 0)
        || !X509_PUBKEY_set0_param(publicKey.get(), OBJ_dup(object), V_ASN1_SEQUENCE, params, bytes, length)) {
        // Ownership passes only on success, so both copies are still ours here; either may be
        // null.
        ASN1_STRING_free(params);
        OPENSSL_free(bytes);
        GOST_RAISE(gosterr::public_key_undefined);
        return nullptr;
    }
    EvpPkeyPtr key(EVP_PKEY_new());
    if (key == nullptr) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!vd_eng_gost_pub_decode(key.get(), publicKey.get())) {
        GOST_RAISE(gosterr::originator_key_undecodable);
        return nullptr;
    }
    return key;
}

// Runs in a fixed order: check algorithm and UKM, give the context the UKM, set the peer, derive,
// then start the cipher. Returns 1 or 0.
int setUpAgreement(CMS_RecipientInfo* recipient)
{
    X509_ALGOR* algorithm = nullptr;
    ASN1_OCTET_STRING* ukm = nullptr;
    if (!CMS_RecipientInfo_kari_get0_alg(recipient, &algorithm, &ukm) || algorithm == nullptr) {
        GOST_RAISE(gosterr::kari_bad_algorithm);
        return 0;
    }
    const ASN1_OBJECT* object = nullptr;
    int parameterType = 0;
    X509_ALGOR_get0(&object, &parameterType, nullptr, algorithm);
    const int nid = OBJ_obj2nid(object);
    const EVP_CIPHER* cipher = EVP_get_cipherbynid(nid);
    if (parameterType != V_ASN1_SEQUENCE || (nid != NID_magma_kexp15 && nid != NID_kuznyechik_kexp15)
        || cipher == nullptr) {
        GOST_RAISE(gosterr::kari_bad_algorithm);
        return 0;
    }
    const int ivLength = EVP_CIPHER_get_iv_length(cipher);
    // The IV is read straight out of the UKM at the end, so the UKM must reach past it: an 8-byte
    // IV needs at least 24 + 8 = 32 bytes.
    if (ukm == nullptr || ASN1_STRING_length(ukm) < kUkmIvOffset + ivLength) {
        GOST_RAISE(gosterr::ukm_not_set);
        return 0;
    }
    EVP_PKEY_CTX* ctx = CMS_RecipientInfo_get0_pkey_ctx(recipient);
    // The context gets the whole UKM, not just the IV part, despite the control's name.
    if (ctx == nullptr
        || EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_SET_IV, ASN1_STRING_length(ukm),
                             const_cast<unsigned char*>(ASN1_STRING_get0_data(ukm))) <= 0)
        return 0;
    EvpPkeyPtr peer = originatorKey(recipient);
    if (peer == nullptr)
        return 0;
    // The context takes its own reference to the peer, so the local pointer may release its one on
    // return.
    if (EVP_PKEY_derive_set_peer(ctx, peer.get()) <= 0) {
        GOST_RAISE(gosterr::peer_key_not_set);
        return 0;
    }
    // The first call, with no buffer, only asks for the length; the second fills a buffer of that
    // size.
    size_t keyLength = 0;
    if (EVP_PKEY_derive(ctx, nullptr, &keyLength) <= 0) {
        GOST_RAISE(gosterr::error_computing_shared_key);
        return 0;
    }
    SecureBuffer key(keyLength);
    if (!key || EVP_PKEY_derive(ctx, key.data(), &keyLength) <= 0) {
        GOST_RAISE(gosterr::error_computing_shared_key);
        return 0;
    }
    EVP_CIPHER_CTX* cipherCtx = CMS_RecipientInfo_kari_get0_ctx(recipient);
    if (cipherCtx == nullptr) {
        GOST_RAISE(gosterr::no_kek_cipher_context);
        return 0;
    }
    // OpenSSL refuses to initialise a wrap-mode cipher without this flag, so it has to be set
    // before the init call.
    EVP_CIPHER_CTX_set_flags(cipherCtx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    return EVP_DecryptInit_ex(cipherCtx, cipher, nullptr, key.data(), ASN1_STRING_get0_data(ukm) + kUkmIvOffset) ? 1
                                                                                                                 : 0;
}

} // namespace

// Returns 1 on success and 0 or, when encrypting, also -1 on failure. The key is used only when
// encrypting; decrypting works from the recipient's own context. A null recipient fails with
// nothing raised here.
int vd_eng_gost_cms_envelope(EVP_PKEY* pkey, long decrypting, CMS_RecipientInfo* recipient)
{
    if (recipient == nullptr)
        return 0;
    if (decrypting == 0)
        return setEncryptionAlgorithm(pkey, recipient);
    switch (CMS_RecipientInfo_type(recipient)) {
    case CMS_RECIPINFO_TRANS:
        return takeTransportCipher(recipient);
    case CMS_RECIPINFO_AGREE:
        return setUpAgreement(recipient);
    default:
        GOST_RAISE(gosterr::unsupported_recipient);
        return 0;
    }
}

} // namespace vdengine
