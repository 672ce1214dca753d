/*
 * Turns stored RSA and EC key objects into OpenSSL keys. Private keys are decoded from their DER,
 * whereas public keys are rebuilt from attributes: a loader for the key type gathers the parts
 * into a parameter builder, and fromParams() makes the key from it. A key object that lacks a
 * needed part is told apart from an OpenSSL failure by the result code.
 */
#include "testtoken/module/KeyLoading.h"

#include <openssl/core_names.h>

#include "testtoken/module/EcEncoding.h"
#include "testtoken/module/Failure.h"

namespace TestToken {

using KestrixTest::Bignum;
using KestrixTest::ParamBuild;
using KestrixTest::Params;
using KestrixTest::PkeyCtx;

namespace {

// Imports public parts only. The builder stays the caller's and must live until this returns; the
// resulting key belongs to the returned owner.
Pkey fromParams(const char* algorithm, OSSL_PARAM_BLD* build)
{
    Params params(OSSL_PARAM_BLD_to_param(build));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1
        || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        fail(CKR_FUNCTION_FAILED);
    return Pkey(key);
}

// An empty value counts as missing. The reference points into the key's attributes, so the key
// must outlive it.
const Bytes& needed(const StoredObject& key, CK_ATTRIBUTE_TYPE type)
{
    const Bytes* value = Attr::find(key.attributes, type);
    require(value != nullptr && !value->empty(), CKR_KEY_TYPE_INCONSISTENT);
    return *value;
}

Pkey rsaPublicKey(const StoredObject& key)
{
    const Bytes& modulus = needed(key, CKA_MODULUS);
    const Bytes& exponent = needed(key, CKA_PUBLIC_EXPONENT);
    Bignum n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
    Bignum e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
    ParamBuild build(OSSL_PARAM_BLD_new());
    if (!n || !e || !build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1
        || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        fail(CKR_FUNCTION_FAILED);
    return fromParams("RSA", build.get());
}

Pkey ecPublicKey(const StoredObject& key)
{
    const std::string curve = curveNameOf(needed(key, CKA_EC_PARAMS));
    const Bytes point = unwrapEcPoint(needed(key, CKA_EC_POINT));
    // Either helper signals failure by an empty result, which would otherwise reach OpenSSL as a
    // nameless curve or an empty point.
    require(!curve.empty() && !point.empty(), CKR_KEY_TYPE_INCONSISTENT);
    ParamBuild build(OSSL_PARAM_BLD_new());
    if (!build || OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve.c_str(), 0) != 1
        || OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1)
        fail(CKR_FUNCTION_FAILED);
    return fromParams("EC", build.get());
}

} // namespace

Pkey loadPrivateKey(const StoredObject& key)
{
    require(!key.privateKey.empty(), CKR_KEY_TYPE_INCONSISTENT);
    // The decoder moves this pointer forward, so it is given a local copy. It works out the key
    // type from the DER itself, and CKA_KEY_TYPE is not consulted.
    const unsigned char* in = key.privateKey.data();
    Pkey loaded(d2i_AutoPrivateKey(nullptr, &in, static_cast<long>(key.privateKey.size())));
    require(loaded != nullptr, CKR_FUNCTION_FAILED);
    return loaded;
}

Pkey loadPublicKey(const StoredObject& key)
{
    // A missing key type becomes a value that matches no case, so it ends in the default branch,
    // as GOST types do.
    switch (Attr::readUlong(key.attributes, CKA_KEY_TYPE).value_or(CK_UNAVAILABLE_INFORMATION)) {
    case CKK_RSA: return rsaPublicKey(key);
    case CKK_EC: return ecPublicKey(key);
    default: fail(CKR_KEY_TYPE_INCONSISTENT);
    }
}

} // namespace TestToken
