/*
 * Translates between GOST EC keys and the parameters held in an AlgorithmIdentifier. Encoding
 * reads the parameter set from the key's curve and adds a digest where the set's rule permits one.
 * Decoding checks the same rule, then builds an empty EC key and assigns it to the EVP key. The
 * public key decoder runs that step first, because the point bytes can only be set on a key that
 * already has its curve. The rules and digests come from table lookups by parameter set and by key
 * type.
 */
#include "gostkeys/GostKeyParams.h"

#include "gostkeys/GostAsn1.h"
#include "gostkeys/GostEcKey.h"
#include "gostkeys/GostParamsetTable.h"
#include "base/GostErrors.h"
#include "keys/KeyBinding.h"
#include "base/OsslPtr.h"

#include <openssl/obj_mac.h>

namespace vdengine {

namespace {

using KeyParamsPtr = OsslPtr<GOST_KEY_PARAMS, GOST_KEY_PARAMS_free>;

// The rule for the digest in a set's parameters: a set not known here
// allows none.
ParamsDigest digestRule(int paramset)
{
    const GostParamset* row = vd_eng_gost_paramset(paramset);
    return row != nullptr ? row->digest : ParamsDigest::forbidden;
}

// The digest a key type's parameters name.
int parameterDigest(int keyType)
{
    const GostKeyType* row = vd_eng_gost_key_type(keyType);
    return row != nullptr ? row->parametersDigest : NID_undef;
}

} // namespace

// An unknown key type gives NID_undef, which is 0. This digest is a separate table column from the
// one parameterDigest reads for the encoded parameters.
int vd_eng_gost_digest_nid(int keyType)
{
    const GostKeyType* row = vd_eng_gost_key_type(keyType);
    return row != nullptr ? row->digest : NID_undef;
}

ASN1_STRING* vd_eng_encode_gost_algor_params(const EVP_PKEY* pkey)
{
    KeyParamsPtr params(GOST_KEY_PARAMS_new());
    Asn1StringPtr encoded(ASN1_STRING_type_new(V_ASN1_SEQUENCE));
    if (params == nullptr || encoded == nullptr) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    const auto* key = static_cast<const EC_KEY*>(EVP_PKEY_get0(pkey));
    const EC_GROUP* group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    const int paramset = group != nullptr ? EC_GROUP_get_curve_name(group) : NID_undef;
    if (paramset == NID_undef) {
        GOST_RAISE(gosterr::invalid_paramset);
        return nullptr;
    }
    // The field's current object is freed before it is replaced, or it would leak.
    ASN1_OBJECT_free(params->key_params);
    params->key_params = OBJ_nid2obj(paramset);
    // Every rule other than forbidden writes the digest, so a set that merely permits one gets it
    // too.
    if (digestRule(paramset) != ParamsDigest::forbidden) {
        ASN1_OBJECT_free(params->hash_alg);
        params->hash_alg = OBJ_nid2obj(parameterDigest(EVP_PKEY_get_base_id(pkey)));
    }
    // A null pointer makes i2d allocate the buffer, which ASN1_STRING_set0 then hands to the
    // string without a copy.
    unsigned char* der = nullptr;
    const int length = i2d_GOST_KEY_PARAMS(params.get(), &der);
    if (length < 0) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ASN1_STRING_set0(encoded.get(), der, length);
    return encoded.release();
}

int vd_eng_decode_gost_algor_params(EVP_PKEY* pkey, const X509_ALGOR* algorithm)
{
    if (pkey == nullptr || algorithm == nullptr)
        return 0;
    const ASN1_OBJECT* type = nullptr;
    int parameterType = 0;
    const void* parameter = nullptr;
    X509_ALGOR_get0(&type, &parameterType, &parameter, algorithm);
    if (parameterType != V_ASN1_SEQUENCE) {
        GOST_RAISE(gosterr::bad_key_parameters_format);
        return 0;
    }
    const auto* sequence = static_cast<const ASN1_STRING*>(parameter);
    // d2i advances the pointer it is given, so it gets a local cursor.
    const unsigned char* cursor = ASN1_STRING_get0_data(sequence);
    KeyParamsPtr params(d2i_GOST_KEY_PARAMS(nullptr, &cursor, ASN1_STRING_length(sequence)));
    if (params == nullptr) {
        GOST_RAISE(gosterr::bad_pkey_parameters_format);
        return 0;
    }
    const int paramset = OBJ_obj2nid(params->key_params);
    if (paramset == NID_undef) {
        GOST_RAISE(gosterr::bad_key_parameters_format);
        return 0;
    }
    const int keyType = OBJ_obj2nid(type);
    const ParamsDigest rule = digestRule(paramset);
    // An absent digest fails only if the set requires one. A present digest fails if the set
    // forbids it or it differs from the key type's. The NID_undef test is needed because an
    // unrecognised OID also maps to NID_undef and would otherwise match a type that names no
    // digest.
    if (params->hash_alg == nullptr ? rule == ParamsDigest::required
                                    : rule == ParamsDigest::forbidden || parameterDigest(keyType) == NID_undef
                                          || OBJ_obj2nid(params->hash_alg) != parameterDigest(keyType)) {
        GOST_RAISE(gosterr::bad_key_parameters_format);
        return 0;
    }
    if (!vd_eng_is_gost_key_type(keyType))
        return 0;
    EC_KEY* key = vd_eng_new_gost_ec_key(keyType, paramset);
    if (key == nullptr)
        return 0;
    // The EVP key takes ownership only on success, so a failed assign leaves the EC key to be
    // freed here.
    if (!EVP_PKEY_assign(pkey, keyType, key)) {
        EC_KEY_free(key);
        return 0;
    }
    return 1;
}

int vd_eng_gost_pub_decode(EVP_PKEY* pkey, const X509_PUBKEY* publicKey)
{
    const unsigned char* bytes = nullptr;
    int length = 0;
    X509_ALGOR* algorithm = nullptr;
    if (!X509_PUBKEY_get0_param(nullptr, &bytes, &length, &algorithm, publicKey)
        || !vd_eng_decode_gost_algor_params(pkey, algorithm))
        return 0;
    // The key bits hold a DER OCTET STRING, whose content is the public key itself.
    Asn1OctetStringPtr octets(d2i_ASN1_OCTET_STRING(nullptr, &bytes, length));
    if (octets == nullptr) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    GostEcKey* object = vd_eng_ec_key_get_gost(static_cast<EC_KEY*>(EVP_PKEY_get0(pkey)));
    if (object == nullptr)
        return 0;
    return object->setPublicKey(ASN1_STRING_get0_data(octets.get()),
                                static_cast<size_t>(ASN1_STRING_length(octets.get())));
}

} // namespace vdengine
