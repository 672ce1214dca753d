// The pkey-asn1 operations of the GOST signature key types: encoding,
// decoding, printing and comparing keys and parameters, and the controls
// PKCS#7 and CMS ask.
#include "binding/Methods.h"

#include "gostkeys/GostAsn1.h"
#include "gostkeys/GostCmsEnvelope.h"
#include "gostkeys/GostEcKey.h"
#include "base/GostErrors.h"
#include "gostkeys/GostKeyParams.h"
#include "gostkeys/GostParamsetTable.h"
#include "keys/KeyBinding.h"
#include "base/OsslPtr.h"

#include <openssl/cms.h>
#include <openssl/pkcs7.h>

namespace vdengine {

namespace {

// BIO_indent cuts a deeper indent down to this many spaces.
constexpr int kMaxIndent = 128;

const EC_KEY* ecKeyOf(const EVP_PKEY* pkey)
{
    return vd_eng_pkey_ec_key(pkey);
}

bool is512(int keyType)
{
    return keyType == NID_id_GostR3410_2012_512;
}

bool isSignatureType(int keyType)
{
    return vd_eng_is_gost_key_type(keyType);
}

void freeKey(EVP_PKEY* pkey)
{
    EC_KEY_free(static_cast<EC_KEY*>(EVP_PKEY_get0(pkey)));
}

int keyBits(const EVP_PKEY* pkey)
{
    // The type is checked first because is512 alone would count every other key type as a 256-bit
    // one.
    if (pkey == nullptr || !isSignatureType(EVP_PKEY_get_base_id(pkey)))
        return -1;
    return is512(EVP_PKEY_get_base_id(pkey)) ? 512 : 256;
}

int signatureSize(const EVP_PKEY* pkey)
{
    if (pkey == nullptr || !isSignatureType(EVP_PKEY_get_base_id(pkey)))
        return -1;
    // A signature is two halves of the coordinate length: 2 * 64 = 128 bytes for the 512-bit type,
    // 2 * 32 = 64 for the others.
    return is512(EVP_PKEY_get_base_id(pkey)) ? 128 : 64;
}

// The group's parameter set.
int paramsetOf(const EVP_PKEY* pkey)
{
    const EC_KEY* key = ecKeyOf(pkey);
    const EC_GROUP* group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    // A missing key or group both end as NID_undef, which the parameter encoder and printer turn
    // into a failure.
    return group != nullptr ? EC_GROUP_get_curve_name(group) : NID_undef;
}

// ----- public keys

int publicDecode(EVP_PKEY* pkey, const X509_PUBKEY* publicKey)
{
    return vd_eng_gost_pub_decode(pkey, publicKey);
}

int publicEncode(X509_PUBKEY* publicKey, const EVP_PKEY* pkey)
{
    const EC_KEY* key = ecKeyOf(pkey);
    Asn1StringPtr params(vd_eng_encode_gost_algor_params(pkey));
    if (params == nullptr) {
        GOST_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Room for the largest point, two coordinates of 64 bytes. pointLength goes in as the capacity
    // and is then used as the length of the point.
    unsigned char point[128];
    size_t pointLength = sizeof point;
    if (!vd_eng_public_key_to_buf(key, point, &pointLength))
        return 0;
    Asn1OctetStringPtr octets(ASN1_OCTET_STRING_new());
    if (octets == nullptr || !ASN1_OCTET_STRING_set(octets.get(), point, static_cast<int>(pointLength))) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // A null pointer makes i2d allocate the buffer, which this function must free until
    // X509_PUBKEY_set0_param succeeds.
    unsigned char* der = nullptr;
    const int derLength = i2d_ASN1_OCTET_STRING(octets.get(), &der);
    if (derLength <= 0) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The key bits of the structure are the DER of an OCTET STRING that wraps the raw point, not
    // the point itself.
    if (!X509_PUBKEY_set0_param(publicKey, OBJ_nid2obj(EVP_PKEY_get_base_id(pkey)), V_ASN1_SEQUENCE, params.get(), der,
                                derLength)) {
        OPENSSL_free(der);
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // On success publicKey owns both params and der; without the release the parameters would be
    // freed twice.
    params.release();
    return 1;
}

int publicCompare(const EVP_PKEY* a, const EVP_PKEY* b)
{
    const EC_KEY* keyA = ecKeyOf(a);
    const EC_KEY* keyB = ecKeyOf(b);
    if (keyA == nullptr || keyB == nullptr)
        return 0;
    const EC_POINT* pointA = EC_KEY_get0_public_key(keyA);
    const EC_POINT* pointB = EC_KEY_get0_public_key(keyB);
    if (pointA == nullptr || pointB == nullptr || EC_KEY_get0_group(keyA) == nullptr)
        return 0;
    // EC_POINT_cmp gives 0 for equal points, 1 for different ones and -1 on error, while this
    // callback gives 1 for a match. An error therefore counts as a mismatch.
    return EC_POINT_cmp(EC_KEY_get0_group(keyA), pointA, pointB, nullptr) == 0 ? 1 : 0;
}

// ----- parameters

int parametersMissing(const EVP_PKEY* pkey)
{
    const EC_KEY* key = ecKeyOf(pkey);
    return key == nullptr || EC_KEY_get0_group(key) == nullptr ? 1 : 0;
}

int parametersCompare(const EVP_PKEY* a, const EVP_PKEY* b)
{
    const EC_KEY* keyA = ecKeyOf(a);
    const EC_KEY* keyB = ecKeyOf(b);
    if (keyA == nullptr || keyB == nullptr || EC_KEY_get0_group(keyA) == nullptr
        || EC_KEY_get0_group(keyB) == nullptr)
        return 0;
    // Groups are compared by the NID of their parameter set, not by their curve numbers.
    return EC_GROUP_get_curve_name(EC_KEY_get0_group(keyA)) == EC_GROUP_get_curve_name(EC_KEY_get0_group(keyB)) ? 1
                                                                                                                : 0;
}

int parametersCopy(EVP_PKEY* to, const EVP_PKEY* from)
{
    const int keyType = EVP_PKEY_get_base_id(from);
    // The target gets a new key object made from the type and parameter set alone; the public and
    // private values of the source are not passed on.
    EC_KEY* key = vd_eng_new_gost_ec_key(keyType, paramsetOf(from));
    if (key == nullptr)
        return 0;
    // The key belongs to the EVP_PKEY only if the assignment succeeds, so the failure path has to
    // free it.
    if (!EVP_PKEY_assign(to, keyType, key)) {
        EC_KEY_free(key);
        GOST_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int parametersDecode2001(EVP_PKEY* pkey, const unsigned char** der, int length)
{
    // The parameters here are a bare object identifier naming the parameter set, without an
    // enclosing sequence. d2i moves *der past what it has read.
    Asn1ObjectPtr object(d2i_ASN1_OBJECT(nullptr, der, length));
    if (object == nullptr)
        return 0;
    EC_KEY* key = vd_eng_new_gost_ec_key(NID_id_GostR3410_2001, OBJ_obj2nid(object.get()));
    if (key == nullptr)
        return 0;
    if (!EVP_PKEY_assign(pkey, NID_id_GostR3410_2001, key)) {
        EC_KEY_free(key);
        return 0;
    }
    return 1;
}

int parametersEncode2001(const EVP_PKEY* pkey, unsigned char** der)
{
    const int paramset = paramsetOf(pkey);
    if (paramset == NID_undef)
        return 0;
    // Returns the encoded length rather than 1; with a null der, i2d only measures.
    return i2d_ASN1_OBJECT(OBJ_nid2obj(paramset), der);
}

// ----- printing

int printParameters(BIO* out, const EVP_PKEY* pkey, int indent, ASN1_PCTX*)
{
    const int paramset = paramsetOf(pkey);
    if (paramset == NID_undef)
        return 0;
    if (!BIO_indent(out, indent, kMaxIndent))
        return 0;
    return BIO_printf(out, "Parameter set: %s\n", OBJ_nid2ln(paramset)) > 0 ? 1 : 0;
}

int printPublic(BIO* out, const EVP_PKEY* pkey, int indent, ASN1_PCTX* pctx)
{
    const EC_KEY* key = ecKeyOf(pkey);
    BnCtxPtr ctx(BN_CTX_new());
    if (ctx == nullptr) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    BignumPtr x(BN_new());
    BignumPtr y(BN_new());
    const EC_POINT* point = key != nullptr ? EC_KEY_get0_public_key(key) : nullptr;
    // The null test of point comes before the coordinates are read: a point exists only if key
    // does, so EC_KEY_get0_group is not reached with a null key.
    if (x == nullptr || y == nullptr || point == nullptr
        || !EC_POINT_get_affine_coordinates(EC_KEY_get0_group(key), point, x.get(), y.get(), ctx.get())) {
        GOST_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    if (!BIO_indent(out, indent, kMaxIndent) || BIO_printf(out, "Public key:\n") <= 0)
        return 0;
    if (!BIO_indent(out, indent + 3, kMaxIndent) || BIO_printf(out, "X:") <= 0 || !BN_print(out, x.get())
        || BIO_printf(out, "\n") <= 0)
        return 0;
    if (!BIO_indent(out, indent + 3, kMaxIndent) || BIO_printf(out, "Y:") <= 0 || !BN_print(out, y.get())
        || BIO_printf(out, "\n") <= 0)
        return 0;
    // The printers are chained: private goes on to public, and public to the parameters. A key
    // without a public point therefore fails in printPrivate too, after its first line has been
    // written.
    return printParameters(out, pkey, indent, pctx);
}

int printPrivate(BIO* out, const EVP_PKEY* pkey, int indent, ASN1_PCTX* pctx)
{
    const EC_KEY* key = ecKeyOf(pkey);
    const BIGNUM* priv = key != nullptr ? EC_KEY_get0_private_key(key) : nullptr;
    if (!BIO_indent(out, indent, kMaxIndent) || BIO_printf(out, "Private key: ") <= 0)
        return 0;
    // A missing private number is printed as a placeholder and is not an error, unlike in
    // privateEncode.
    if (priv == nullptr ? BIO_printf(out, "<undefined>") <= 0 : !BN_print(out, priv))
        return 0;
    if (BIO_printf(out, "\n") <= 0)
        return 0;
    return printPublic(out, pkey, indent, pctx);
}

// ----- private keys

int privateEncode(PKCS8_PRIV_KEY_INFO* info, const EVP_PKEY* pkey)
{
    const EC_KEY* key = ecKeyOf(pkey);
    const BIGNUM* priv = key != nullptr ? EC_KEY_get0_private_key(key) : nullptr;
    const int keyType = EVP_PKEY_get_base_id(pkey);
    if (priv == nullptr || !isSignatureType(keyType))
        return 0;
    const int length = is512(keyType) ? 64 : 32;
    unsigned char bytes[64];
    // Pads with zero bytes at the high end, which comes last in little-endian order, so the length
    // is fixed at 32 or 64. A number too large for it returns -1 and fails here.
    if (BN_bn2lebinpad(priv, bytes, length) != length) {
        OPENSSL_cleanse(bytes, sizeof bytes);
        return 0;
    }
    Asn1OctetStringPtr octets(ASN1_OCTET_STRING_new());
    const bool set = octets != nullptr && ASN1_OCTET_STRING_set(octets.get(), bytes, length);
    // The OCTET STRING holds its own copy by now, so the stack copy is wiped before the result is
    // examined, on success and failure alike.
    OPENSSL_cleanse(bytes, sizeof bytes);
    if (!set) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    Asn1StringPtr params(vd_eng_encode_gost_algor_params(pkey));
    if (params == nullptr)
        return 0;
    unsigned char* der = nullptr;
    const int derLength = i2d_ASN1_OCTET_STRING(octets.get(), &der);
    // The DER buffer now carries the key, so the intermediate string is wiped before its smart
    // pointer frees it.
    OPENSSL_cleanse(const_cast<unsigned char*>(ASN1_STRING_get0_data(octets.get())), static_cast<size_t>(length));
    if (derLength <= 0) {
        GOST_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // On success info takes over params and der. On failure der is still owned here and is cleared
    // as well as freed, since it contains the private key.
    if (!PKCS8_pkey_set0(info, OBJ_nid2obj(keyType), 0, V_ASN1_SEQUENCE, params.get(), der, derLength)) {
        OPENSSL_clear_free(der, static_cast<size_t>(derLength));
        return 0;
    }
    params.release();
    return 1;
}

// The number of a masked key: chunk 0 times every further chunk mod q.
BignumPtr unmask(const EC_KEY* key, const unsigned char* bytes, size_t expected, size_t count)
{
    // With 96 bytes and expected = 32, count is 2: chunk 0 starts the number, and the chunks at
    // offsets 32 and 64 are multiplied into it modulo the group order.
    BignumPtr number(BN_lebin2bn(bytes, static_cast<int>(expected), nullptr));
    // Without masks the number is returned as read, with no reduction and no need for a group. A
    // failed allocation leaves here as null as well.
    if (number == nullptr || count == 0)
        return number;
    const EC_GROUP* group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    // The context and chunk come from OpenSSL's secure heap when one is set up, because they hold
    // masks and partial products of the key.
    BnCtxPtr ctx(BN_CTX_secure_new());
    BignumPtr chunk(BN_secure_new());
    if (group == nullptr || ctx == nullptr || chunk == nullptr)
        return nullptr;
    const BIGNUM* order = EC_GROUP_get0_order(group);
    for (size_t i = 1; i <= count; ++i) {
        if (BN_lebin2bn(bytes + i * expected, static_cast<int>(expected), chunk.get()) == nullptr
            || !BN_mod_mul(number.get(), number.get(), chunk.get(), order, ctx.get()))
            return nullptr;
    }
    return number;
}

BignumPtr readPrivateNumber(const EC_KEY* key, const unsigned char* bytes, size_t length, size_t expected)
{
    // Whole multiples of the key length are taken as raw chunks before any DER is tried. 32 bytes
    // with expected = 32 give count 0, a plain key; 64 bytes give count 1, a key with one mask. An
    // OCTET STRING around 32 bytes takes 34 bytes with its header, so it goes on to the switch.
    if (length > 0 && length % expected == 0)
        return unmask(key, bytes, expected, length / expected - 1);
    const unsigned char* cursor = bytes;
    // The first byte is the DER tag and selects the format. The length test keeps an empty input
    // from being read and sends it to the default case.
    switch (length > 0 ? bytes[0] : 0) {
    case V_ASN1_OCTET_STRING: {
        Asn1OctetStringPtr octets(d2i_ASN1_OCTET_STRING(nullptr, &cursor, static_cast<long>(length)));
        // Little-endian, so a writer that drops zero high bytes (GnuTLS
        // does) gives a shorter string of the same number.
        const int octetCount = octets != nullptr ? ASN1_STRING_length(octets.get()) : 0;
        // A failed parse and an empty string both have count 0 and are refused. With expected =
        // 32, a 31-byte string passes: its DER is 33 bytes long, so it was not taken for raw
        // chunks above.
        if (octetCount != 32 && octetCount != 64 && (octetCount < 1 || static_cast<size_t>(octetCount) > expected))
            return nullptr;
        BignumPtr number(BN_lebin2bn(ASN1_STRING_get0_data(octets.get()), ASN1_STRING_length(octets.get()), nullptr));
        // The decoded string is a second copy of the private key, and its deleter only frees it.
        OPENSSL_cleanse(const_cast<unsigned char*>(ASN1_STRING_get0_data(octets.get())),
                        static_cast<size_t>(ASN1_STRING_length(octets.get())));
        return number;
    }
    case V_ASN1_INTEGER: {
        OsslPtr<ASN1_INTEGER, ASN1_INTEGER_free> integer(d2i_ASN1_INTEGER(nullptr, &cursor, static_cast<long>(length)));
        // An INTEGER is big-endian, unlike the byte strings of the other formats, so it is
        // converted by its own function. A failed parse yields null, which privateDecode reports.
        return BignumPtr(integer != nullptr ? ASN1_INTEGER_to_BN(integer.get(), nullptr) : nullptr);
    }
    case V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED: {
        OsslPtr<MASKED_GOST_KEY, MASKED_GOST_KEY_free> masked(
            d2i_MASKED_GOST_KEY(nullptr, &cursor, static_cast<long>(length)));
        if (masked == nullptr)
            return nullptr;
        const auto maskedLength = static_cast<size_t>(ASN1_STRING_length(masked->masked_priv_key));
        // Ensures at least one whole chunk, so the mask count computed below cannot wrap under
        // zero.
        if (maskedLength == 0 || maskedLength % expected != 0)
            return nullptr;
        // Only the masked number is used; the public_key member of the structure is not consulted.
        return unmask(key, ASN1_STRING_get0_data(masked->masked_priv_key), expected, maskedLength / expected - 1);
    }
    default:
        return nullptr;
    }
}

int privateDecode(EVP_PKEY* pkey, const PKCS8_PRIV_KEY_INFO* info)
{
    const unsigned char* bytes = nullptr;
    int length = 0;
    const X509_ALGOR* algorithm = nullptr;
    // The algorithm parameters have to be decoded into pkey first: the key type, the chunk length
    // and the group order for unmasking are all read back from pkey below. bytes points into info
    // and must not be freed.
    if (!PKCS8_pkey_get0(nullptr, &bytes, &length, &algorithm, info)
        || !vd_eng_decode_gost_algor_params(pkey, algorithm))
        return 0;
    const int keyType = EVP_PKEY_get_base_id(pkey);
    if (!isSignatureType(keyType) || length <= 0) {
        GOST_RAISE(gosterr::invalid_paramset);
        return 0;
    }
    const EC_KEY* key = ecKeyOf(pkey);
    BignumPtr number = readPrivateNumber(key, bytes, static_cast<size_t>(length), is512(keyType) ? 64 : 32);
    if (number == nullptr) {
        GOST_RAISE(gosterr::invalid_paramset);
        return 0;
    }
    // The number is stored through the GOST key object attached to the EC_KEY, whose setPrivateKey
    // result becomes the result of the decoding.
    GostEcKey* object = vd_eng_ec_key_get_gost(key);
    return object != nullptr ? object->setPrivateKey(number.get()) : 0;
}

// ----- controls

int setSignerAlgorithms(X509_ALGOR* digest, X509_ALGOR* signature, int digestNid, int keyType)
{
    // Either output may be null and is then skipped. X509_ALGOR_set0 takes the object and an
    // explicit NULL parameter.
    if (digest != nullptr)
        X509_ALGOR_set0(digest, OBJ_nid2obj(digestNid), V_ASN1_NULL, nullptr);
    if (signature != nullptr)
        X509_ALGOR_set0(signature, OBJ_nid2obj(keyType), V_ASN1_NULL, nullptr);
    return 1;
}

int control(EVP_PKEY* pkey, int operation, long argument, void* pointer)
{
    const int keyType = EVP_PKEY_get_base_id(pkey);
    // The digest follows from the key type; a type without one is refused before any operation is
    // looked at.
    const int digestNid = vd_eng_gost_digest_nid(keyType);
    if (digestNid == NID_undef)
        return -1;
    switch (operation) {
    case ASN1_PKEY_CTRL_PKCS7_SIGN:
        // Argument 0 means that a signature is being made, so the algorithm identifiers are filled
        // in. For other values, such as verification, there is nothing to set and the call still
        // succeeds.
        if (argument == 0) {
            X509_ALGOR* digest = nullptr;
            X509_ALGOR* signature = nullptr;
            PKCS7_SIGNER_INFO_get0_algs(static_cast<PKCS7_SIGNER_INFO*>(pointer), nullptr, &digest, &signature);
            setSignerAlgorithms(digest, signature, digestNid, keyType);
        }
        return 1;
    case ASN1_PKEY_CTRL_CMS_SIGN:
        if (argument == 0) {
            X509_ALGOR* digest = nullptr;
            X509_ALGOR* signature = nullptr;
            CMS_SignerInfo_get0_algs(static_cast<CMS_SignerInfo*>(pointer), nullptr, nullptr, &digest, &signature);
            setSignerAlgorithms(digest, signature, digestNid, keyType);
        }
        return 1;
    case ASN1_PKEY_CTRL_PKCS7_ENCRYPT:
        if (argument == 0) {
            X509_ALGOR* algorithm = nullptr;
            PKCS7_RECIP_INFO_get0_alg(static_cast<PKCS7_RECIP_INFO*>(pointer), &algorithm);
            ASN1_STRING* params = vd_eng_encode_gost_algor_params(pkey);
            if (params == nullptr)
                return -1;
            // The algorithm takes over params, so nothing is freed here.
            X509_ALGOR_set0(algorithm, OBJ_nid2obj(keyType), V_ASN1_SEQUENCE, params);
        }
        return 1;
    case ASN1_PKEY_CTRL_DEFAULT_MD_NID:
        if (pointer == nullptr)
            return 0;
        *static_cast<int*>(pointer) = digestNid;
        // OpenSSL reads 2 as a mandatory digest, where 1 would mean only a recommended default.
        return 2;
    case ASN1_PKEY_CTRL_CMS_ENVELOPE:
        return vd_eng_gost_cms_envelope(pkey, argument, static_cast<CMS_RecipientInfo*>(pointer));
    case ASN1_PKEY_CTRL_CMS_RI_TYPE:
        if (pointer == nullptr)
            return 0;
        *static_cast<int*>(pointer) = CMS_RECIPINFO_TRANS;
        return 1;
    case ASN1_PKEY_CTRL_CMS_IS_RI_TYPE_SUPPORTED:
        if (pointer == nullptr || (argument != CMS_RECIPINFO_TRANS && argument != CMS_RECIPINFO_AGREE))
            return 0;
        *static_cast<int*>(pointer) = 1;
        return 1;
    default:
        // OpenSSL's code for an unsupported operation, distinct from the failures 0 and -1.
        return -2;
    }
}

} // namespace

void vd_eng_fill_gost_asn1_meth(EVP_PKEY_ASN1_METHOD* method, int nid)
{
    // OpenSSL calls this when the EVP_PKEY gives up its key, which matches the ownership passed on
    // by EVP_PKEY_assign.
    EVP_PKEY_asn1_set_free(method, freeKey);
    EVP_PKEY_asn1_set_private(method, privateDecode, privateEncode, printPrivate);
    // Only the 2001 type gets standalone parameter encoding, decoding and printing. The other
    // types leave these null, yet their parameters still appear when a key is printed, because
    // printPublic calls printParameters directly.
    if (nid == NID_id_GostR3410_2001)
        EVP_PKEY_asn1_set_param(method, parametersDecode2001, parametersEncode2001, parametersMissing,
                                parametersCopy, parametersCompare, printParameters);
    else
        EVP_PKEY_asn1_set_param(method, nullptr, nullptr, parametersMissing, parametersCopy, parametersCompare,
                                nullptr);
    EVP_PKEY_asn1_set_public(method, publicDecode, publicEncode, publicCompare, printPublic, signatureSize, keyBits);
    EVP_PKEY_asn1_set_ctrl(method, control);
    EVP_PKEY_asn1_set_security_bits(method, keyBits);
}

} // namespace vdengine
