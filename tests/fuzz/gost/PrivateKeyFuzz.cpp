// GOST private keys as PKCS#8 DER, as key files and other programs write
// them (plain, masked, as an INTEGER, as a short little-endian string):
// whatever decodes must encode and decode again to the same key and the
// same bytes, give a public key that decodes to the same point, print, and
// sign a digest that its own public key verifies. The primitives take no
// public key of +-G, which the private keys 1 and q - 1 have; those keys
// are read all the same, and are checked with themselves.
#include "GostFuzzSupport.h"

#include "keys/KeyBinding.h"

#include <cstdint>
#include <cstdlib>

using namespace gostfuzz;

namespace {

Pkey decodePrivate(const uint8_t* der, size_t length)
{
    const unsigned char* cursor = der;
    PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, static_cast<long>(length));
    Pkey key(info != nullptr ? EVP_PKCS82PKEY(info) : nullptr);
    PKCS8_PRIV_KEY_INFO_free(info);
    return key;
}

bool publicPointIsBase(EVP_PKEY* key)
{
    const EC_KEY* ecKey = vdengine::vd_eng_pkey_ec_key(key);
    const EC_GROUP* group = ecKey != nullptr ? EC_KEY_get0_group(ecKey) : nullptr;
    const EC_POINT* point = ecKey != nullptr ? EC_KEY_get0_public_key(ecKey) : nullptr;
    vdengine::EcPointPtr inverse(group != nullptr ? EC_POINT_dup(EC_GROUP_get0_generator(group), group) : nullptr);
    if (point == nullptr || inverse == nullptr || !EC_POINT_invert(group, inverse.get(), nullptr))
        return false;
    return EC_POINT_cmp(group, point, EC_GROUP_get0_generator(group), nullptr) == 0
        || EC_POINT_cmp(group, point, inverse.get(), nullptr) == 0;
}

void printPrivate(EVP_PKEY* key)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    EVP_PKEY_print_private(out.get(), key, 0, nullptr);
}

// Signs a digest of half the signature's length; whatever is signed must
// verify with the public key alone.
void checkSignature(EVP_PKEY* key, EVP_PKEY* publicKey)
{
    const int size = EVP_PKEY_get_size(key);
    if (size <= 0)
        return;
    Bytes digest(static_cast<size_t>(size) / 2);
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<unsigned char>(0x5A ^ i);
    PkeyCtx signing(EVP_PKEY_CTX_new(key, nullptr));
    Bytes signature(static_cast<size_t>(size));
    size_t length = signature.size();
    if (signing == nullptr || EVP_PKEY_sign_init(signing.get()) <= 0
        || EVP_PKEY_sign(signing.get(), signature.data(), &length, digest.data(), digest.size()) <= 0)
        return;
    signature.resize(length);
    PkeyCtx verifying(EVP_PKEY_CTX_new(publicKey, nullptr));
    if (verifying == nullptr || EVP_PKEY_verify_init(verifying.get()) <= 0
        || EVP_PKEY_verify(verifying.get(), signature.data(), signature.size(), digest.data(), digest.size()) != 1)
        finding("a signature of the decoded key does not verify with its public key");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    bindEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Pkey key = decodePrivate(data, size);
    if (key != nullptr && isGostKey(key.get())) {
        const Bytes encoded = privateKeyDer(key.get());
        if (encoded.empty())
            finding("a decoded private key does not encode");
        Pkey again = decodePrivate(encoded.data(), encoded.size());
        if (again == nullptr || EVP_PKEY_eq(key.get(), again.get()) != 1 || privateKeyDer(again.get()) != encoded)
            finding("an encoded private key does not decode to the same key and bytes");
        Pkey publicKey = readPublicKeyDer(publicKeyDer(key.get()));
        if (publicKey == nullptr ? !publicPointIsBase(key.get()) : EVP_PKEY_eq(key.get(), publicKey.get()) != 1)
            finding("the public key of a decoded private key does not decode to the same point");
        printPrivate(key.get());
        checkSignature(key.get(), publicKey != nullptr ? publicKey.get() : key.get());
    }
    clearErrors();
    return 0;
}
