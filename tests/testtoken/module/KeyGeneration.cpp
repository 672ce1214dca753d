/*
 * Creates a key pair for a key pair mechanism and splits it into public attributes, private
 * attributes and private key bytes. The key type of the mechanism selects an RSA, EC or GOST path,
 * and each path checks the public template before it generates anything. RSA and EC share the
 * OpenSSL helpers and store the private key as DER, while GOST keys come from the GOST library and
 * are stored as it returns them. Failures leave as exceptions, so a caller never receives
 * half-filled material.
 */
#include "testtoken/module/KeyGeneration.h"

#include <functional>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include "support/OpensslOwners.h"
#include "testtoken/gost/GostCrypto.h"
#include "testtoken/VendorAbi.h"
#include "testtoken/module/EcEncoding.h"
#include "testtoken/module/Failure.h"

namespace TestToken {

using KestrixTest::Bignum;
using KestrixTest::Pkey;
using KestrixTest::PkeyCtx;

namespace {

// BN_num_bytes gives the smallest size that fits, so the big-endian result has no leading zeros:
// 65537 becomes the three bytes 01 00 01, and zero becomes an empty array.
Bytes bignumBytes(const BIGNUM* number)
{
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    return bytes;
}

Bytes bignumParam(const EVP_PKEY* key, const char* name)
{
    // Starts as null so that OpenSSL allocates the number; the Bignum below then owns and frees
    // it.
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1)
        fail(CKR_FUNCTION_FAILED);
    Bignum number(raw);
    return bignumBytes(number.get());
}

Bytes privateKeyDer(const EVP_PKEY* key)
{
    // With a null pointer i2d_PrivateKey allocates the buffer itself, and it has to be released
    // here.
    unsigned char* der = nullptr;
    const int length = i2d_PrivateKey(key, &der);
    if (length <= 0)
        fail(CKR_FUNCTION_FAILED);
    Bytes bytes(der, der + length);
    // This buffer held the private key in the clear, so it is wiped as it is freed. The copy in
    // bytes must be made before this.
    OPENSSL_clear_free(der, static_cast<std::size_t>(length));
    return bytes;
}

// Runs configure between keygen_init and generate, because OpenSSL accepts key generation settings
// only on an initialised context. The callback must return 1 for success; any other value ends in
// CKR_FUNCTION_FAILED.
Pkey generate(const char* algorithm, const std::function<int(EVP_PKEY_CTX*)>& configure)
{
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || configure(ctx.get()) != 1)
        fail(CKR_FUNCTION_FAILED);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_generate(ctx.get(), &key) != 1)
        fail(CKR_FUNCTION_FAILED);
    return Pkey(key);
}

KeyMaterial generateRsa(const MechanismTraits& mechanism, const AttributeValues& publicTemplate)
{
    // Presence is tested apart from readability: a missing size makes the template incomplete,
    // while one that cannot be read as a number is an invalid value.
    require(Attr::find(publicTemplate, CKA_MODULUS_BITS) != nullptr, CKR_TEMPLATE_INCOMPLETE);
    const auto bits = Attr::readUlong(publicTemplate, CKA_MODULUS_BITS);
    require(bits.has_value(), CKR_ATTRIBUTE_VALUE_INVALID);
    // The limits come from the mechanism table, so 1024 to 4096 bits pass and 512 does not. They
    // also keep the later cast to int within range.
    require(*bits >= mechanism.info.ulMinKeySize && *bits <= mechanism.info.ulMaxKeySize, CKR_KEY_SIZE_RANGE);

    Bignum exponent(BN_new());
    require(exponent != nullptr, CKR_HOST_MEMORY);
    // A missing or empty exponent is treated as not given, and RSA_F4 (65537) is used.
    const Bytes* given = Attr::find(publicTemplate, CKA_PUBLIC_EXPONENT);
    if (given && !given->empty())
        require(BN_bin2bn(given->data(), static_cast<int>(given->size()), exponent.get()) != nullptr,
                CKR_HOST_MEMORY);
    else
        require(BN_set_word(exponent.get(), RSA_F4) == 1, CKR_HOST_MEMORY);
    // OpenSSL refuses even and tiny exponents itself; say which attribute is wrong.
    require(BN_is_odd(exponent.get()) && BN_num_bits(exponent.get()) > 1, CKR_ATTRIBUTE_VALUE_INVALID);

    const Pkey key = generate("RSA", [&](EVP_PKEY_CTX* ctx) {
        return EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(*bits)) == 1
                && EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent.get()) == 1
            ? 1
            : 0;
    });
    // The public values are read back from the finished key, so both objects carry exactly what
    // was generated, in the minimal form of bignumBytes().
    const Bytes modulus = bignumParam(key.get(), OSSL_PKEY_PARAM_RSA_N);
    const Bytes publicExponent = bignumParam(key.get(), OSSL_PKEY_PARAM_RSA_E);

    KeyMaterial material;
    material.publicAttributes = {{CKA_MODULUS, modulus},
                                 {CKA_PUBLIC_EXPONENT, publicExponent},
                                 {CKA_MODULUS_BITS, Attr::ulong(*bits)}};
    // The private key keeps the public values too: callers find it by them.
    material.privateAttributes = {{CKA_MODULUS, modulus}, {CKA_PUBLIC_EXPONENT, publicExponent}};
    material.privateKey = privateKeyDer(key.get());
    return material;
}

KeyMaterial generateEc(const AttributeValues& publicTemplate)
{
    const Bytes* params = Attr::find(publicTemplate, CKA_EC_PARAMS);
    require(params != nullptr, CKR_TEMPLATE_INCOMPLETE);
    // An empty name means the parameters match no curve that curveNameOf() knows.
    const std::string curve = curveNameOf(*params);
    require(!curve.empty(), CKR_DOMAIN_PARAMS_INVALID);

    const Pkey key = generate("EC", [&](EVP_PKEY_CTX* ctx) {
        return EVP_PKEY_CTX_set_group_name(ctx, curve.c_str());
    });
    // The first call has no buffer and only learns the length; the second fills a buffer of that
    // size.
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &length) != 1)
        fail(CKR_FUNCTION_FAILED);
    Bytes point(length);
    if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), point.size(),
                                        &length)
        != 1)
        fail(CKR_FUNCTION_FAILED);
    point.resize(length);

    KeyMaterial material;
    // The parameters are stored just as the template gave them, not re-encoded from the curve
    // name. The point is wrapped because PKCS #11 keeps CKA_EC_POINT as a DER OCTET STRING, and
    // ecPublicKey() unwraps it again.
    material.publicAttributes = {{CKA_EC_PARAMS, *params}, {CKA_EC_POINT, wrapEcPoint(point)}};
    material.privateAttributes = {{CKA_EC_PARAMS, *params}};
    material.privateKey = privateKeyDer(key.get());
    return material;
}

// The parameter sets come from the public template; the private key gets
// the same values, as callers find and use it by them.
KeyMaterial generateGost(const MechanismTraits& mechanism, const AttributeValues& publicTemplate)
{
    const Bytes* params = Attr::find(publicTemplate, CKA_GOSTR3410_PARAMS);
    require(params != nullptr, CKR_TEMPLATE_INCOMPLETE);
    const int curve = Gost::curveOf(*params);
    require(curve != 0, CKR_DOMAIN_PARAMS_INVALID);
    // Coordinate length in bytes. A 64-byte curve under the CKK_GOSTR3410 mechanism is a valid
    // curve in the wrong place, hence CKR_TEMPLATE_INCONSISTENT and not CKR_DOMAIN_PARAMS_INVALID.
    const std::size_t wanted = mechanism.keyType == CKK_GOSTR3410 ? 32 : 64;
    require(Gost::coordinateLength(curve) == wanted, CKR_TEMPLATE_INCONSISTENT);

    Gost::KeyPair pair = Gost::generate(curve);
    KeyMaterial material;
    material.publicAttributes = {{CKA_GOSTR3410_PARAMS, *params}, {CKA_VALUE, std::move(pair.publicKey)}};
    material.privateAttributes = {{CKA_GOSTR3410_PARAMS, *params}};
    // These two are optional: one that the template lacks is left off both keys.
    for (CK_ATTRIBUTE_TYPE type : {CKA_GOSTR3411_PARAMS, CKA_GOST28147_PARAMS})
        if (const Bytes* value = Attr::find(publicTemplate, type)) {
            material.publicAttributes[type] = *value;
            material.privateAttributes[type] = *value;
        }
    // The bytes stay as the GOST library made them, since GostSignature expects a scalar of one
    // coordinate length and not DER.
    material.privateKey = std::move(pair.privateKey);
    return material;
}

} // namespace

KeyMaterial generateKeyMaterial(const MechanismTraits& mechanism, const AttributeValues& publicTemplate)
{
    switch (mechanism.keyType) {
    case CKK_RSA: return generateRsa(mechanism, publicTemplate);
    case CKK_EC: return generateEc(publicTemplate);
    case CKK_GOSTR3410:
    case VendorAbi::kKeyTypeGostR3410_512: return generateGost(mechanism, publicTemplate);
    default: fail(CKR_MECHANISM_INVALID);
    }
}

} // namespace TestToken
