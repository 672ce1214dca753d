// GOST public keys as SubjectPublicKeyInfo DER, as certificates and key
// agreement peers bring them: whatever decodes must encode and decode again
// to the same point and the same bytes and print; a peer key on a fixed
// key's parameters goes through VKO and KEG with that key, which give
// secrets of their fixed lengths or nothing.
#include "GostFuzzSupport.h"

#include <cstdint>

using namespace gostfuzz;

namespace {

void printPublic(EVP_PKEY* key)
{
    BioPtr out(BIO_new(BIO_s_mem()));
    EVP_PKEY_print_public(out.get(), key, 0, nullptr);
    EVP_PKEY_print_params(out.get(), key, 0, nullptr);
}

void checkAgreement(EVP_PKEY* peer)
{
    const Bytes vkoUkm(8, 0x11);
    const Bytes kegUkm(32, 0x22);
    for (const FixedKey& fixed : fixedKeys()) {
        if (EVP_PKEY_get_base_id(fixed.key) != EVP_PKEY_get_base_id(peer)
            || EVP_PKEY_parameters_eq(fixed.key, peer) != 1)
            continue;
        const Bytes vko = enginetest::derive(fixed.key, peer, vkoUkm);
        if (!vko.empty() && vko.size() != 32)
            finding("VKO with a decoded peer key gives a secret of a wrong length");
        if (EVP_PKEY_get_base_id(peer) == NID_id_GostR3410_2001)
            continue;
        const Bytes keg = enginetest::derive(fixed.key, peer, kegUkm, "kuznyechik");
        if (!keg.empty() && keg.size() != 64)
            finding("KEG with a decoded peer key gives a secret of a wrong length");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fixedKeys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Pkey key = readPublicKeyDer(Bytes(data, data + size));
    if (key != nullptr && isGostKey(key.get())) {
        const Bytes encoded = publicKeyDer(key.get());
        if (encoded.empty())
            finding("a decoded public key does not encode");
        Pkey again = readPublicKeyDer(encoded);
        if (again == nullptr || EVP_PKEY_eq(key.get(), again.get()) != 1 || publicKeyDer(again.get()) != encoded)
            finding("an encoded public key does not decode to the same point and bytes");
        printPublic(key.get());
        checkAgreement(key.get());
    }
    clearErrors();
    return 0;
}
