// GOST key transport: the RFC 4357 form (GOST_KEY_TRANSPORT, VKO and the
// CryptoPro key wrap) and the KExp15 form (PSKeyTransport_gost, KEG and
// KExp15 of R 1323565.1.017-2018).
#include "gostkeys/GostEcKey.h"

#include "gostkeys/GostAsn1.h"
#include "gostkeys/GostSignCtx.h"
#include "keys/KeyBinding.h"
#include "base/OsslPtr.h"
#include "base/XtengErrors.h"
#include "vd_crypt.h"

#include <openssl/rand.h>

#include <cstring>

namespace vdengine {

namespace {

constexpr size_t kCekSize = 32;
constexpr size_t k4357UkmSize = 8;
constexpr size_t k4357MacSize = 4;
constexpr size_t kKexp15UkmSize = 32;
// KExp15 appends one cipher block of MAC to the key: a 32-byte key becomes 40 bytes with Magma and
// 48 with Kuznyechik.
constexpr size_t kMaxExportedSize = 48;

using KeyTransportPtr = OsslPtr<GOST_KEY_TRANSPORT, GOST_KEY_TRANSPORT_free>;
using PsKeyTransportPtr = OsslPtr<PSKeyTransport_gost, PSKeyTransport_gost_free>;

// Only this NID selects the RFC 4357 form; every other cipher NID takes the KExp15 path. Encrypt
// and decrypt both ask here, so the two sides agree on the structure.
bool rfc4357Form(int cipherNid)
{
    return cipherNid == NID_id_Gost28147_89;
}

int kexp15CipherType(int cipherNid)
{
    // Any NID other than magma_ctr is treated as Kuznyechik.
    return cipherNid == NID_magma_ctr ? VD_CRYPT_MAGMA : VD_CRYPT_KUZNYECHIK;
}

bool setOctets(ASN1_OCTET_STRING* target, const unsigned char* bytes, size_t length)
{
    return ASN1_OCTET_STRING_set(target, bytes, static_cast<int>(length)) == 1;
}

// Writes the DER of a structure to the output (or only measures it).
template <typename T>
int writeDer(int (*encode)(const T*, unsigned char**), const T* structure, unsigned char* output,
             size_t* outputLength)
{
    // The first call only measures. With a null output the length is reported and nothing is
    // written; otherwise outputLength must hold the buffer's capacity on entry, and it keeps that
    // value if the buffer is too small.
    const int length = encode(structure, nullptr);
    if (length <= 0)
        return 0;
    if (output != nullptr) {
        if (*outputLength < static_cast<size_t>(length)) {
            XTENG_RAISE(xteng::buffer_too_small);
            return 0;
        }
        // i2d moves the pointer past what it wrote, so a copy is passed.
        unsigned char* cursor = output;
        encode(structure, &cursor);
    }
    *outputLength = static_cast<size_t>(length);
    return 1;
}

// The key type's public key bytes, or 0 with ERR_R_INTERNAL_ERROR.
size_t publicKeyBytes(EVP_PKEY* pkey, unsigned char* buffer, size_t capacity)
{
    // The length goes in as the buffer's capacity and comes back as the number of bytes written.
    // Callers take 0 as failure.
    size_t length = capacity;
    if (!vd_eng_public_key_to_buf(vd_eng_pkey_ec_key(pkey), buffer, &length)) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return length;
}

// The transport's UKM: the first bytes of the context's UKM, or fresh ones.
int transportUkm(const GostSignCtxData& data, unsigned char* ukm, size_t length)
{
    // A UKM set on the context must have at least the length asked for and at most 32 bytes. The
    // RFC 4357 form asks for 8, so it accepts 8 to 32 bytes and uses the first 8; KExp15 asks for
    // 32, so only exactly 32 will do.
    if (data.ukm) {
        // Refused rather than read past the end of either buffer.
        if (data.ukm.size() < length || data.ukm.size() > kKexp15UkmSize) {
            XTENG_RAISE(xteng::wrong_ukm_len);
            return 0;
        }
        std::memcpy(ukm, data.ukm.data(), length);
        return 1;
    }
    if (RAND_bytes(ukm, static_cast<int>(length)) != 1) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

bool setEphemeralKey(X509_PUBKEY** target, EVP_PKEY* sender)
{
    if (X509_PUBKEY_set(target, sender) != 1) {
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return false;
    }
    return true;
}

// Overwrites the buffer with random bytes, or with zeros if the generator fails, so the old
// content is gone either way.
void scramble(unsigned char* buffer, size_t length)
{
    if (RAND_bytes(buffer, static_cast<int>(length)) != 1)
        OPENSSL_cleanse(buffer, length);
}

} // namespace

int vd_eng_gost89_cipher_type(int cipherParamset)
{
    switch (cipherParamset) {
    case NID_id_Gost28147_89_CryptoPro_A_ParamSet: return VD_CRYPT_GOST89_CRYPTOPRO_A;
    case NID_id_Gost28147_89_CryptoPro_B_ParamSet: return VD_CRYPT_GOST89_CRYPTOPRO_B;
    case NID_id_Gost28147_89_CryptoPro_C_ParamSet: return VD_CRYPT_GOST89_CRYPTOPRO_C;
    case NID_id_Gost28147_89_CryptoPro_D_ParamSet: return VD_CRYPT_GOST89_CRYPTOPRO_D;
    // The TC26 Z set has no case of its own and lands here, together with every NID not listed
    // above.
    default: return VD_CRYPT_GOST89_Z;
    }
}

// Wraps the key for the context's recipient and writes the transport structure as DER. Returns 1
// on success, 0 for null arguments or a failure in writeDer, and -1 for the other failures. With a
// null output it builds the same structure from placeholder bytes of the right lengths, so the
// size is found without key agreement or random numbers.
int GostEcKey::encrypt(EVP_PKEY_CTX* ctx, unsigned char* output, size_t* outputLength, const unsigned char* key,
                       size_t keyLength, EVP_PKEY* sender)
{
    GostSignCtxData* data = ctx != nullptr ? vd_eng_gost_sign_ctx_data(ctx) : nullptr;
    if (key == nullptr || outputLength == nullptr || data == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const bool rfc4357 = rfc4357Form(data->cipherNid);
    // A peer key on the context means the sender's key is a static one, and it then needs its
    // private part. In the RFC 4357 form no ephemeral key is written in that case, so the
    // recipient must already hold the sender's public key.
    const bool staticSender = EVP_PKEY_CTX_get0_peerkey(ctx) != nullptr;
    if (staticSender && EC_KEY_get0_private_key(vd_eng_pkey_ec_key(sender)) == nullptr) {
        XTENG_RAISE(xteng::function_not_permitted);
        return -1;
    }
    // encryptKey4357 takes no key length and reads 32 bytes, so the length has to be checked here.
    if (rfc4357 && keyLength != kCekSize) {
        XTENG_RAISE(xteng::wrong_key_len);
        return -1;
    }

    unsigned char ukm[kKexp15UkmSize] = {};
    const size_t ukmLength = rfc4357 ? k4357UkmSize : kKexp15UkmSize;
    // Room for the exported key, or for the encrypted key and its MAC.
    unsigned char wrapped[kMaxExportedSize] = {};
    unsigned char mac[k4357MacSize] = {};
    // For KExp15 this is the capacity on entry and the real exported length afterwards. The RFC
    // 4357 form keeps it at 32, with the MAC held apart.
    size_t wrappedLength = rfc4357 ? kCekSize : kMaxExportedSize;
    // Only a real encryption needs the recipient's key and a UKM. For a size query the KExp15
    // branch below calls its wrap step with a null output just to learn the exported length, while
    // the RFC 4357 sizes are fixed.
    if (output != nullptr) {
        unsigned char recipient[128];
        const size_t recipientLength = publicKeyBytes(EVP_PKEY_CTX_get0_pkey(ctx), recipient, sizeof recipient);
        if (recipientLength == 0 || !transportUkm(*data, ukm, ukmLength))
            return -1;
        // The cipher parameter set follows the recipient's key type: CryptoPro A for GOST R
        // 34.10-2001, TC26 Z for the others. The same choice is written into the structure further
        // down; the two must match, because decrypt takes the set from the message.
        const int done = rfc4357
            ? encryptKey4357(EVP_PKEY_get_base_id(EVP_PKEY_CTX_get0_pkey(ctx)) == NID_id_GostR3410_2001
                                 ? NID_id_Gost28147_89_CryptoPro_A_ParamSet
                                 : NID_id_tc26_gost_28147_param_Z,
                             recipient, recipientLength, ukm, key, mac, wrapped)
            : encryptKeyKexp15(kexp15CipherType(data->cipherNid), recipient, recipientLength, ukm, ukmLength, key,
                               keyLength, wrapped, &wrappedLength);
        if (done != 1) {
            scramble(wrapped, sizeof wrapped);
            XTENG_RAISE(ERR_R_INTERNAL_ERROR);
            return -1;
        }
    } else if (!rfc4357 && !encryptKeyKexp15(kexp15CipherType(data->cipherNid), nullptr, 0, ukm, ukmLength, key,
                                             keyLength, nullptr, &wrappedLength)) {
        return -1;
    }

    int result = 0;
    if (rfc4357) {
        KeyTransportPtr transport(GOST_KEY_TRANSPORT_new());
        // The octet strings take copies, so the local buffers can be wiped while the structure
        // lives on.
        if (transport == nullptr || !setOctets(transport->key_info->encrypted_key, wrapped, kCekSize)
            || !setOctets(transport->key_info->imit, mac, sizeof mac)
            || !setOctets(transport->key_agreement_info->eph_iv, ukm, ukmLength)) {
            scramble(wrapped, sizeof wrapped);
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return -1;
        }
        ASN1_OBJECT_free(transport->key_agreement_info->cipher);
        transport->key_agreement_info->cipher = OBJ_nid2obj(
            EVP_PKEY_get_base_id(EVP_PKEY_CTX_get0_pkey(ctx)) == NID_id_GostR3410_2001
                ? NID_id_Gost28147_89_CryptoPro_A_ParamSet
                : NID_id_tc26_gost_28147_param_Z);
        if (!staticSender && !setEphemeralKey(&transport->key_agreement_info->ephem_key, sender)) {
            scramble(wrapped, sizeof wrapped);
            return -1;
        }
        result = writeDer(i2d_GOST_KEY_TRANSPORT, transport.get(), output, outputLength);
    } else {
        PsKeyTransportPtr transport(PSKeyTransport_gost_new());
        // The ukm field is optional and starts out null, so it is allocated here. The transport
        // owns it from then on and frees it on every path.
        if (transport == nullptr || !setOctets(transport->psexp, wrapped, wrappedLength)
            || (transport->ukm = ASN1_OCTET_STRING_new()) == nullptr || !setOctets(transport->ukm, ukm, ukmLength)) {
            scramble(wrapped, sizeof wrapped);
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return -1;
        }
        // Unlike the RFC 4357 form, this one carries the sender's public key even when the sender
        // is static.
        if (!setEphemeralKey(&transport->ephem_key, sender)) {
            scramble(wrapped, sizeof wrapped);
            return -1;
        }
        result = writeDer(i2d_PSKeyTransport_gost, transport.get(), output, outputLength);
    }
    scramble(wrapped, sizeof wrapped);
    return result;
}

// Parses a transport structure, finds the sender's public key and unwraps a 32-byte key into the
// output. A null output is a size query, answered with 32 before the input is parsed.
int GostEcKey::decrypt(EVP_PKEY_CTX* ctx, unsigned char* output, size_t* outputLength, const unsigned char* input,
                       size_t inputLength)
{
    GostSignCtxData* data = ctx != nullptr ? vd_eng_gost_sign_ctx_data(ctx) : nullptr;
    if (outputLength == nullptr || input == nullptr || data == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (output == nullptr) {
        *outputLength = kCekSize;
        return 1;
    }
    // The output needs room for 32 bytes, and the length is set to 32 before parsing, so it has
    // that value even if a later step fails.
    if (*outputLength < kCekSize) {
        XTENG_RAISE(xteng::buffer_too_small);
        return 0;
    }
    *outputLength = kCekSize;

    const bool rfc4357 = rfc4357Form(data->cipherNid);
    const unsigned char* cursor = input;
    // Both holders are declared outside the branches because the ephemeral key and the octet
    // strings used below point into whichever one is filled.
    KeyTransportPtr transport;
    PsKeyTransportPtr psTransport;
    X509_PUBKEY* ephemeral = nullptr;
    int failure = 0;
    if (rfc4357) {
        transport.reset(d2i_GOST_KEY_TRANSPORT(nullptr, &cursor, static_cast<long>(inputLength)));
        // The unwrap step receives the MAC, the UKM and the encrypted key as bare pointers and
        // copies fixed counts of 4, 8 and 32 bytes. These exact length checks keep those copies
        // inside the strings.
        if (transport == nullptr)
            failure = ERR_R_INTERNAL_ERROR;
        else if (ASN1_STRING_length(transport->key_info->imit) != static_cast<int>(k4357MacSize))
            failure = xteng::wrong_mac_len;
        else if (ASN1_STRING_length(transport->key_agreement_info->eph_iv) != static_cast<int>(k4357UkmSize))
            failure = xteng::wrong_ukm_len;
        else if (ASN1_STRING_length(transport->key_info->encrypted_key) != static_cast<int>(kCekSize))
            failure = xteng::wrong_key_len;
        else
            ephemeral = transport->key_agreement_info->ephem_key;
    } else {
        psTransport.reset(d2i_PSKeyTransport_gost(nullptr, &cursor, static_cast<long>(inputLength)));
        // Only the UKM has a fixed length here; the exported key is passed on with its own length.
        if (psTransport == nullptr)
            failure = ERR_R_INTERNAL_ERROR;
        else if (psTransport->ukm == nullptr
                 || ASN1_STRING_length(psTransport->ukm) != static_cast<int>(kKexp15UkmSize))
            failure = xteng::wrong_ukm_len;
        else
            ephemeral = psTransport->ephem_key;
    }
    if (failure != 0) {
        XTENG_RAISE(failure);
        XTENG_RAISE(xteng::error_parsing_key_transport_info);
        return 0;
    }

    EvpPkeyPtr sender;
    // The sender's key comes from the message if it is there, else from the context's peer key.
    if (ephemeral != nullptr) {
        sender.reset(X509_PUBKEY_get(ephemeral));
        if (sender == nullptr) {
            XTENG_RAISE(xteng::error_parsing_key_transport_info);
            return 0;
        }
    } else {
        EVP_PKEY* peer = EVP_PKEY_CTX_get0_peerkey(ctx);
        if (peer == nullptr) {
            XTENG_RAISE(xteng::no_peer_key);
            return 0;
        }
        // The peer key is only borrowed from the context, so a reference is taken before the
        // owning pointer gets it; without that, its release would drop the context's reference.
        // The -1 values leave the control unrestricted by key type and operation.
        if (EVP_PKEY_CTX_ctrl(ctx, -1, -1, EVP_PKEY_CTRL_PEER_KEY, 3, nullptr) <= 0 || !EVP_PKEY_up_ref(peer))
            return 0;
        sender.reset(peer);
    }
    unsigned char senderKey[128];
    const size_t senderLength = publicKeyBytes(sender.get(), senderKey, sizeof senderKey);
    if (senderLength == 0)
        return 0;

    if (rfc4357) {
        // The parameter set is read from the message, not derived from the key type. An OID
        // without a known NID is refused.
        const int cipherParamset = OBJ_obj2nid(transport->key_agreement_info->cipher);
        if (cipherParamset == NID_undef) {
            XTENG_RAISE(xteng::invalid_cipher_param_oid);
            return 0;
        }
        return decryptKey4357(cipherParamset, senderKey, senderLength,
                              ASN1_STRING_get0_data(transport->key_agreement_info->eph_iv),
                              ASN1_STRING_get0_data(transport->key_info->imit),
                              ASN1_STRING_get0_data(transport->key_info->encrypted_key), output, kCekSize);
    }
    return decryptKeyKimp15(kexp15CipherType(data->cipherNid), senderKey, senderLength,
                            ASN1_STRING_get0_data(psTransport->ukm), kKexp15UkmSize,
                            ASN1_STRING_get0_data(psTransport->psexp),
                            static_cast<size_t>(ASN1_STRING_length(psTransport->psexp)), output, kCekSize);
}

} // namespace vdengine
