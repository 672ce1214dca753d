/*
 * Builds an EC key method that serves keys with and without an attached key object. The replaced
 * hooks look the object up in the key's ex-data; when there is none they call the library function
 * saved in the pointers below. vd_eng_make_ec_key_method fills those pointers and obtains the
 * ex-data indexes, so it has to succeed before a key uses these hooks. The made method stays in
 * engineMethod until vd_eng_free_ec_key_method.
 */
#include "keys/EcKeyMethod.h"

#include "keys/EcdsaKeyObject.h"
#include "keys/KeyBinding.h"
#include "base/OsslPtr.h"
#include "base/XtengErrors.h"

#include <openssl/ecdsa.h>

namespace vdengine {

namespace {

using FinishFunction = void (*)(EC_KEY*);
using CopyFunction = int (*)(EC_KEY*, const EC_KEY*);
using ComputeKeyFunction = int (*)(unsigned char**, size_t*, const EC_POINT*, const EC_KEY*);
using SignSigFunction = ECDSA_SIG* (*)(const unsigned char*, int, const BIGNUM*, const BIGNUM*, EC_KEY*);

EC_KEY_METHOD* engineMethod = nullptr;
FinishFunction libraryFinish = nullptr;
CopyFunction libraryCopy = nullptr;
ComputeKeyFunction libraryComputeKey = nullptr;
SignSigFunction librarySignSig = nullptr;

void destroyKeyObject(EC_KEY* key)
{
    KeyObject* object = vd_eng_ec_key_get_key_object(key);
    if (object != nullptr) {
        delete object;
        vd_eng_ec_key_clear(key);
    }
}

// The object goes first, while the key's ex-data can still be read; OpenSSL frees the ex-data only
// after this hook has run.
void finish(EC_KEY* key)
{
    destroyKeyObject(key);
    if (libraryFinish != nullptr)
        libraryFinish(key);
}

int copy(EC_KEY* destination, const EC_KEY* source)
{
    if (destination == nullptr || source == nullptr)
        return 0;
    // OpenSSL has copied the source's ex-data entries already: they name
    // the source's object, which the destination must not own.
    vd_eng_ec_key_clear(destination);
    // An object of another family, such as a GOST one, makes the copy fail here instead of leaving
    // a destination without its object.
    if (vd_eng_ec_key_get_key_object(source) != nullptr) {
        EcdsaKeyObject* object = vd_eng_ec_key_get_ecdsa(source);
        if (object == nullptr)
            return vd_eng_function_not_permitted();
        std::unique_ptr<EcdsaKeyObject> duplicate = object->duplicate(destination);
        if (duplicate == nullptr)
            return 0;
        // Attaching writes two entries and can fail after the first, so the failure path clears
        // both and leaves no half-made binding.
        if (!vd_eng_ec_key_set_key_object(destination, duplicate.get())) {
            duplicate.reset();
            vd_eng_ec_key_clear(destination);
            return 0;
        }
        duplicate.release(); // the destination owns it now
    }
    // A library method with no copy hook has nothing more to do, which counts as success.
    return libraryCopy != nullptr ? libraryCopy(destination, source) : 1;
}

ECDSA_SIG* signSig(const unsigned char* digest, int digestLength, const BIGNUM* kinv, const BIGNUM* r, EC_KEY* key)
{
    // The plain lookup comes before the family lookup because the latter returns null both for no
    // object and for a wrong family. Only the first case may go to the library; the second fails
    // below.
    if (vd_eng_ec_key_get_key_object(key) == nullptr)
        return librarySignSig(digest, digestLength, kinv, r, key);
    EcdsaKeyObject* object = vd_eng_ec_key_get_ecdsa(key);
    // ECDSA_size is the largest DER signature, for example 72 bytes for a 256-bit order. The
    // buffer is only working space for the object: the result returned is the ECDSA_SIG.
    const int size = ECDSA_size(key);
    SecureBuffer buffer(size > 0 ? static_cast<size_t>(size) : 0);
    ECDSA_SIG* signature = nullptr;
    size_t length = buffer.size();
    // The sign check also keeps a negative digestLength from turning into a huge size_t. kinv and
    // r are not passed on to the object.
    if (object == nullptr || !buffer || digestLength < 0
        || object->sign(digest, static_cast<size_t>(digestLength), buffer.data(), &length, &signature) != 1) {
        ECDSA_SIG_free(signature);
        XTENG_RAISE(ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    return signature;
}

int computeKey(unsigned char** secret, size_t* secretLength, const EC_POINT* peer, const EC_KEY* key)
{
    if (vd_eng_ec_key_get_key_object(key) == nullptr)
        return libraryComputeKey != nullptr ? libraryComputeKey(secret, secretLength, peer, key) : 0;
    EcdsaKeyObject* object = vd_eng_ec_key_get_ecdsa(key);
    if (object == nullptr)
        return vd_eng_function_not_permitted();
    return object->derive(secret, secretLength, peer, key);
}

} // namespace

int vd_eng_make_ec_key_method(EC_KEY_METHOD** method)
{
    if (method == nullptr)
        return 0;
    *method = nullptr;
    const EC_KEY_METHOD* library = EC_KEY_get_default_method();
    OsslPtr<EC_KEY_METHOD, EC_KEY_METHOD_free> made(EC_KEY_METHOD_new(library));
    if (made == nullptr)
        return 0;
    // The hooks find objects through these indexes, so they are obtained before the method is
    // published. On failure the new method is freed by its holder.
    if (!vd_eng_acquire_ex_indexes(vd_eng_ec_key_slots(), CRYPTO_EX_INDEX_EC_KEY, "vdengine ec_key"))
        return 0;

    int (*init)(EC_KEY*) = nullptr;
    int (*setGroup)(EC_KEY*, const EC_GROUP*) = nullptr;
    int (*setPrivate)(EC_KEY*, const BIGNUM*) = nullptr;
    int (*setPublic)(EC_KEY*, const EC_POINT*) = nullptr;
    EC_KEY_METHOD_get_init(library, &init, &libraryFinish, &libraryCopy, &setGroup, &setPrivate, &setPublic);
    // The setter writes all six hooks at once, so the ones not replaced are read from the library
    // and passed back unchanged.
    EC_KEY_METHOD_set_init(made.get(), init, finish, copy, setGroup, setPrivate, setPublic);

    int (*sign)(int, const unsigned char*, int, unsigned char*, unsigned int*, const BIGNUM*, const BIGNUM*,
                EC_KEY*) = nullptr;
    int (*signSetup)(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**) = nullptr;
    EC_KEY_METHOD_get_sign(library, &sign, &signSetup, &librarySignSig);
    EC_KEY_METHOD_set_sign(made.get(), sign, signSetup, signSig);

    EC_KEY_METHOD_get_compute_key(library, &libraryComputeKey);
    EC_KEY_METHOD_set_compute_key(made.get(), computeKey);

    // engineMethod and the caller's pointer name the same method, so it must be freed through
    // vd_eng_free_ec_key_method and not a second time by the caller.
    engineMethod = made.release();
    *method = engineMethod;
    return 1;
}

void vd_eng_free_ec_key_method()
{
    EC_KEY_METHOD_free(engineMethod);
    // With the pointer null, vd_eng_ec_key_new fails instead of using a freed method.
    engineMethod = nullptr;
}

const EC_KEY_METHOD* vd_eng_ec_key_method()
{
    return engineMethod;
}

} // namespace vdengine
