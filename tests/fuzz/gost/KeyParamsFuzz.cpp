// The GOST key parameters (GOST_KEY_PARAMS: parameter set, digest, cipher)
// of the AlgorithmIdentifier of every GOST key, read under each of the
// three key types, and the GOST R 34.10-2001 key parameters on their own:
// parameters that decode must encode and decode again to the same set and
// the same bytes, and carry a public key on their curve.
#include "GostFuzzSupport.h"

#include "gostkeys/GostKeyParams.h"
#include "keys/KeyBinding.h"

#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstdint>

using namespace gostfuzz;
using vdengine::Asn1StringPtr;
using vdengine::BignumPtr;

namespace {

using AlgorithmPtr = vdengine::OsslPtr<X509_ALGOR, X509_ALGOR_free>;
using PublicKeyPtr = vdengine::OsslPtr<X509_PUBKEY, X509_PUBKEY_free>;

constexpr int kKeyTypes[] = {NID_id_GostR3410_2001, NID_id_GostR3410_2012_256, NID_id_GostR3410_2012_512};

const EC_GROUP* groupOf(const EVP_PKEY* key)
{
    const EC_KEY* ecKey = vdengine::vd_eng_pkey_ec_key(key);
    return ecKey != nullptr ? EC_KEY_get0_group(ecKey) : nullptr;
}

Bytes sequenceBytes(const ASN1_STRING* sequence)
{
    return Bytes(ASN1_STRING_get0_data(sequence), ASN1_STRING_get0_data(sequence) + ASN1_STRING_length(sequence));
}

// The key the parameters give under the key type, or null.
Pkey decodeParams(int keyType, const Bytes& params)
{
    AlgorithmPtr algorithm(X509_ALGOR_new());
    ASN1_STRING* sequence = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    if (algorithm == nullptr || sequence == nullptr
        || !ASN1_STRING_set(sequence, params.data(), static_cast<int>(params.size()))) {
        ASN1_STRING_free(sequence);
        return nullptr;
    }
    X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(keyType), V_ASN1_SEQUENCE, sequence);
    Pkey key(EVP_PKEY_new());
    if (key == nullptr || vdengine::vd_eng_decode_gost_algor_params(key.get(), algorithm.get()) != 1)
        return nullptr;
    return key;
}

// Twice the group's base point (the library takes no public key of +-G)
// as the key bytes x || y, each little-endian.
Bytes doubledBasePoint(const EC_GROUP* group)
{
    vdengine::EcPointPtr doubled(EC_POINT_new(group));
    BignumPtr x(BN_new());
    BignumPtr y(BN_new());
    const int half = (EC_GROUP_get_degree(group) + 7) / 8;
    Bytes point(static_cast<size_t>(2 * half));
    if (doubled == nullptr || x == nullptr || y == nullptr
        || !EC_POINT_dbl(group, doubled.get(), EC_GROUP_get0_generator(group), nullptr)
        || !EC_POINT_get_affine_coordinates(group, doubled.get(), x.get(), y.get(), nullptr)
        || BN_bn2lebinpad(x.get(), point.data(), half) != half
        || BN_bn2lebinpad(y.get(), point.data() + half, half) != half)
        return {};
    return point;
}

// A SubjectPublicKeyInfo of the key type with the parameters and a point
// of their curve must decode, to a key on the same set.
void checkPublicKeyOn(int keyType, const Bytes& params, const EC_GROUP* group)
{
    const Bytes point = doubledBasePoint(group);
    Asn1StringPtr octets(ASN1_OCTET_STRING_new());
    ASN1_STRING* sequence = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    PublicKeyPtr publicKey(X509_PUBKEY_new());
    unsigned char* der = nullptr;
    if (point.empty() || octets == nullptr || sequence == nullptr || publicKey == nullptr
        || !ASN1_OCTET_STRING_set(octets.get(), point.data(), static_cast<int>(point.size()))
        || !ASN1_STRING_set(sequence, params.data(), static_cast<int>(params.size()))) {
        ASN1_STRING_free(sequence);
        return;
    }
    const int derLength = i2d_ASN1_OCTET_STRING(octets.get(), &der);
    if (derLength <= 0
        || !X509_PUBKEY_set0_param(publicKey.get(), OBJ_nid2obj(keyType), V_ASN1_SEQUENCE, sequence, der,
                                   derLength)) {
        OPENSSL_free(der);
        ASN1_STRING_free(sequence);
        return;
    }
    unsigned char* spki = nullptr;
    const int spkiLength = i2d_X509_PUBKEY(publicKey.get(), &spki);
    const Bytes encoded(spki, spki + std::max(spkiLength, 0));
    OPENSSL_free(spki);
    Pkey key = readPublicKeyDer(encoded);
    if (key == nullptr || EC_GROUP_get_curve_name(groupOf(key.get())) != EC_GROUP_get_curve_name(group))
        finding("a point of the curve of decoded parameters does not decode as a public key on them");
}

void checkAlgorithmParams(int keyType, const Bytes& params)
{
    Pkey key = decodeParams(keyType, params);
    if (key == nullptr)
        return;
    const EC_GROUP* group = groupOf(key.get());
    Asn1StringPtr encoded(vdengine::vd_eng_encode_gost_algor_params(key.get()));
    if (group == nullptr || encoded == nullptr)
        finding("decoded key parameters do not encode");
    const Bytes reencoded = sequenceBytes(encoded.get());
    Pkey again = decodeParams(keyType, reencoded);
    Asn1StringPtr encodedAgain(again != nullptr ? vdengine::vd_eng_encode_gost_algor_params(again.get()) : nullptr);
    if (encodedAgain == nullptr || EC_GROUP_get_curve_name(groupOf(again.get())) != EC_GROUP_get_curve_name(group)
        || sequenceBytes(encodedAgain.get()) != reencoded)
        finding("encoded key parameters do not decode to the same set and bytes");
    checkPublicKeyOn(keyType, reencoded, group);
}

void checkParams2001(const uint8_t* data, size_t size)
{
    const unsigned char* cursor = data;
    Pkey key(d2i_KeyParams(NID_id_GostR3410_2001, nullptr, &cursor, static_cast<long>(size)));
    if (key == nullptr)
        return;
    unsigned char* der = nullptr;
    const int length = i2d_KeyParams(key.get(), &der);
    if (length <= 0)
        finding("decoded GOST R 34.10-2001 parameters do not encode");
    const Bytes encoded(der, der + length);
    OPENSSL_free(der);
    cursor = encoded.data();
    Pkey again(d2i_KeyParams(NID_id_GostR3410_2001, nullptr, &cursor, static_cast<long>(encoded.size())));
    if (again == nullptr || EVP_PKEY_parameters_eq(key.get(), again.get()) != 1)
        finding("encoded GOST R 34.10-2001 parameters do not decode to the same set");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    bindEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Bytes params(data, data + size);
    for (int keyType : kKeyTypes)
        checkAlgorithmParams(keyType, params);
    checkParams2001(data, size);
    clearErrors();
    return 0;
}
