/*
 * Ties key objects to EC and RSA keys and resolves EVP keys down to them. Both ex-data indexes of
 * a slot pair must be acquired before anything can be attached; until then attaching fails and
 * lookups return null. The family-specific lookups build on the general ones, and the EVP helpers
 * first extract the EC or RSA key. New keys made here get the engine's methods but carry no object
 * yet.
 */
#include "keys/KeyBinding.h"

#include "keys/EcKeyMethod.h"
#include "keys/EcdsaKeyObject.h"
#include "gostkeys/GostEcKey.h"
#include "keys/RsaKeyObject.h"
#include "keys/RsaMethod.h"
#include "base/XtengErrors.h"
#include "vd_engine.h"

namespace vdengine {

namespace {

// What the first ex-data entry holds: the family of the attached object.
const KeyFamily familyTags[] = {KeyFamily::rsa, KeyFamily::ecdsa, KeyFamily::gostEc};

// Families count from 1 and the array from 0, so ecdsa (2) gives entry 1. The array order must
// follow the enum. Static storage keeps the stored pointer valid for the life of the process.
void* familyTag(KeyFamily family)
{
    return const_cast<KeyFamily*>(&familyTags[static_cast<int>(family) - 1]);
}

ExDataSlots ecKeySlots;
ExDataSlots rsaSlots;

constexpr int kIndexAttempts = 4;

bool acquireIndex(int& index, int classIndex, const char* name, ExIndexSource source)
{
    // An index already positive skips the loop and succeeds. Answers of 0 then 5 give index 5;
    // four answers of 0 leave the index at 0 and fail.
    for (int attempt = 0; index == 0 && attempt < kIndexAttempts; ++attempt) {
        // No callbacks are registered, so OpenSSL copies the entry as a bare pointer when a key is
        // copied and does not delete the object when a key is freed. The EC key method's copy and
        // finish do that work.
        const int answer = source(classIndex, 0, const_cast<char*>(name), nullptr, nullptr, nullptr);
        if (answer < 0)
            return false;
        index = answer;
    }
    return index > 0;
}

} // namespace

bool vd_eng_acquire_ex_indexes(ExDataSlots& slots, int classIndex, const char* name, ExIndexSource source)
{
    // If the second index fails, the first is kept, and a later call asks only for the missing
    // one.
    return acquireIndex(slots.table, classIndex, name, source) && acquireIndex(slots.state, classIndex, name, source);
}

ExDataSlots& vd_eng_ec_key_slots()
{
    return ecKeySlots;
}

ExDataSlots& vd_eng_rsa_slots()
{
    return rsaSlots;
}

int vd_eng_ec_key_set_key_object(EC_KEY* key, KeyObject* object)
{
    if (key == nullptr || object == nullptr || ecKeySlots.table <= 0)
        return 0;
    // The family is written first and the object only if that worked. A failure in between leaves
    // a family without an object, which lookups treat as no object.
    return EC_KEY_set_ex_data(key, ecKeySlots.table, familyTag(object->family()))
        && EC_KEY_set_ex_data(key, ecKeySlots.state, object);
}

int vd_eng_rsa_set_key_object(RSA* key, KeyObject* object)
{
    if (key == nullptr || object == nullptr || rsaSlots.table <= 0)
        return 0;
    return RSA_set_ex_data(key, rsaSlots.table, familyTag(object->family()))
        && RSA_set_ex_data(key, rsaSlots.state, object);
}

// After this the finish hook no longer finds the object and will not delete it, so whoever
// detaches it must keep track of it.
void vd_eng_ec_key_detach(EC_KEY* key)
{
    if (key != nullptr && ecKeySlots.state > 0)
        EC_KEY_set_ex_data(key, ecKeySlots.state, nullptr);
}

void vd_eng_rsa_detach(RSA* key)
{
    if (key != nullptr && rsaSlots.state > 0)
        RSA_set_ex_data(key, rsaSlots.state, nullptr);
}

// Nothing is deleted here: the caller must have destroyed the object already, or know that it
// belongs to another key.
void vd_eng_ec_key_clear(EC_KEY* key)
{
    if (key != nullptr && ecKeySlots.table > 0) {
        EC_KEY_set_ex_data(key, ecKeySlots.table, nullptr);
        EC_KEY_set_ex_data(key, ecKeySlots.state, nullptr);
    }
}

void vd_eng_rsa_clear(RSA* key)
{
    if (key != nullptr && rsaSlots.table > 0) {
        RSA_set_ex_data(key, rsaSlots.table, nullptr);
        RSA_set_ex_data(key, rsaSlots.state, nullptr);
    }
}

KeyObject* vd_eng_ec_key_get_key_object(const EC_KEY* key)
{
    if (key == nullptr || ecKeySlots.table <= 0)
        return nullptr;
    // An object entry without a family entry is not accepted as a binding.
    if (EC_KEY_get_ex_data(key, ecKeySlots.table) == nullptr)
        return nullptr;
    return static_cast<KeyObject*>(EC_KEY_get_ex_data(key, ecKeySlots.state));
}

KeyObject* vd_eng_rsa_get_key_object(const RSA* key)
{
    if (key == nullptr || rsaSlots.table <= 0)
        return nullptr;
    if (RSA_get_ex_data(key, rsaSlots.table) == nullptr)
        return nullptr;
    return static_cast<KeyObject*>(RSA_get_ex_data(key, rsaSlots.state));
}

// Null means either no object or one of another family. Callers that treat the two differently ask
// vd_eng_ec_key_get_key_object first.
EcdsaKeyObject* vd_eng_ec_key_get_ecdsa(const EC_KEY* key)
{
    KeyObject* object = vd_eng_ec_key_get_key_object(key);
    return object != nullptr && object->family() == KeyFamily::ecdsa ? static_cast<EcdsaKeyObject*>(object)
                                                                      : nullptr;
}

GostEcKey* vd_eng_ec_key_get_gost(const EC_KEY* key)
{
    KeyObject* object = vd_eng_ec_key_get_key_object(key);
    return object != nullptr && object->family() == KeyFamily::gostEc ? static_cast<GostEcKey*>(object) : nullptr;
}

RsaKeyObject* vd_eng_rsa_get_rsa(const RSA* key)
{
    KeyObject* object = vd_eng_rsa_get_key_object(key);
    return object != nullptr && object->family() == KeyFamily::rsa ? static_cast<RsaKeyObject*>(object) : nullptr;
}

// The returned key is borrowed from the EVP key and must not be freed.
EC_KEY* vd_eng_pkey_ec_key(const EVP_PKEY* pkey)
{
    if (pkey == nullptr)
        return nullptr;
    switch (EVP_PKEY_get_base_id(pkey)) {
    case EVP_PKEY_EC:
        // Also a provider key's legacy copy: an engine default for EC keys
        // sends provider keys to the engine's methods too.
        return const_cast<EC_KEY*>(EVP_PKEY_get0_EC_KEY(pkey));
    case NID_id_GostR3410_2001:
    case NID_id_GostR3410_2012_256:
    case NID_id_GostR3410_2012_512:
        // EVP_PKEY_get0_EC_KEY accepts only the EVP_PKEY_EC type, so for the GOST types the raw
        // pointer is taken; vd_eng_pkey_assign_ec puts an EC_KEY there.
        return static_cast<EC_KEY*>(EVP_PKEY_get0(pkey));
    default:
        return nullptr;
    }
}

RSA* vd_eng_pkey_rsa(const EVP_PKEY* pkey)
{
    if (pkey == nullptr || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA)
        return nullptr;
    return const_cast<RSA*>(EVP_PKEY_get0_RSA(pkey));
}

// A null result raises wrong_key only when there is no EC key. An EC key without an object gives
// null with no error raised here.
KeyObject* vd_eng_pkey_get_key_object(const EVP_PKEY* pkey)
{
    EC_KEY* key = vd_eng_pkey_ec_key(pkey);
    if (key == nullptr) {
        XTENG_RAISE(xteng::wrong_key);
        return nullptr;
    }
    return vd_eng_ec_key_get_key_object(key);
}

EC_KEY* vd_eng_ec_key_new()
{
    EcKeyPtr key(EC_KEY_new());
    if (key == nullptr || vd_eng_ec_key_method() == nullptr || !EC_KEY_set_method(key.get(), vd_eng_ec_key_method()))
        return nullptr;
    return key.release();
}

RSA* vd_eng_rsa_new()
{
    RsaPtr key(RSA_new());
    if (key == nullptr || vd_eng_rsa_method() == nullptr || !RSA_set_method(key.get(), vd_eng_rsa_method()))
        return nullptr;
    // The flag tells OpenSSL that private operations go through the method and do not need the
    // private components in the RSA structure.
    RSA_set_flags(key.get(), RSA_FLAG_EXT_PKEY);
    return key.release();
}

int vd_eng_pkey_assign_ec(EVP_PKEY* pkey, EC_KEY* key, int nid)
{
    // The find call hands back a functional reference to the supplying engine, which must be
    // released. The comparison is made before the release.
    ENGINE* supplier = nullptr;
    const EVP_PKEY_ASN1_METHOD* method = EVP_PKEY_asn1_find(&supplier, nid);
    const bool ours = method != nullptr && supplier != nullptr && supplier == vd_eng_get_engine();
    if (supplier != nullptr)
        ENGINE_finish(supplier);
    if (!ours) {
        XTENG_RAISE(xteng::engine_not_default);
        return 0;
    }
    // On success the EVP key owns the EC key; on a 0 result, here or above, the caller still does.
    return EVP_PKEY_assign(pkey, nid, key);
}

int vd_eng_ec_key_generate(EC_KEY* key)
{
    GostEcKey* object = vd_eng_ec_key_get_gost(key);
    return object != nullptr ? object->generate() : 0;
}

} // namespace vdengine
